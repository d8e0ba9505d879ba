/*
 * Turns messages into CBOR map bodies and back. Each body holds "t" naming the kind, an optional
 * unsigned "id" and "re", and keys for its kind. encodeBody writes these keys from the key and
 * writer pairs that entriesOf builds for each Body alternative, except rows, whose pre-encoded row
 * bytes follow the head from rowsBodyPrefix. decodeBody first tries decodeRows, which checks a
 * rows body in place; any other body is read key by key into a Bag, typed by key, and build then
 * picks the struct by kind. probeText measures one text value without building it.
 */
#include "platform/wire/message.h"

#include "platform/wire/cborhead.h"
#include "platform/wire/error.h"
#include "platform/wire/frame.h"

#include <QCborStreamReader>
#include <QCborStreamWriter>

#include <functional>
#include <iterator>
#include <limits>
#include <optional>

namespace wire {

namespace {

// Kind names in the order of the Body alternatives.
const char *const kKinds[] = {"login", "verdict", "open",   "fields",    "rows",      "end",
                              "exec",  "affected", "apply", "applied",   "call",      "result",
                              "coded-text", "coded-list", "heartbeat", "broadcast", "error",
                              "disconnect"};
// kindName indexes kKinds by the variant index, so the names must stay in the order of the Body
// alternatives; this assertion only checks their count.
static_assert(std::size(kKinds) == std::variant_size_v<Body>);

// Indexed by the ApplyKind value when writing and searched by position when reading, so the order
// must match the enum.
const char *const kApplyKinds[] = {"insert", "update", "delete", "outcome"};
// The same rule holds for Direction; readProcParams searches exactly these three names.
const char *const kDirections[] = {"in", "out", "inout"};

// ---- writing ----------------------------------------------------------------------

using Entry = std::pair<const char *, std::function<void(QCborStreamWriter &)>>;

// Each parameter goes out as a two-element array [name, value], the shape readParams demands.
void writeParams(QCborStreamWriter &w, const ParamList &list)
{
    w.startArray(quint64(list.size()));
    for (const Param &p : list) {
        w.startArray(2);
        w.append(p.name);
        writeValue(w, p.value);
        w.endArray();
    }
    w.endArray();
}

void writeFieldDefs(QCborStreamWriter &w, const QList<FieldDef> &fields)
{
    w.startArray(quint64(fields.size()));
    for (const FieldDef &f : fields) {
        // The count of six must match the pairs written below, since the map has a definite
        // length.
        w.startMap(6);
        w.append(QLatin1String("name"));
        w.append(f.name);
        w.append(QLatin1String("type"));
        w.append(fieldTypeName(f.type));
        w.append(QLatin1String("size"));
        w.append(qint64(f.size));
        w.append(QLatin1String("precision"));
        w.append(qint64(f.precision));
        w.append(QLatin1String("scale"));
        w.append(qint64(f.scale));
        w.append(QLatin1String("nullable"));
        w.append(f.nullable);
        w.endMap();
    }
    w.endArray();
}

void writeProcParams(QCborStreamWriter &w, const QList<ProcParam> &list)
{
    w.startArray(quint64(list.size()));
    for (const ProcParam &p : list) {
        w.startMap(4);
        w.append(QLatin1String("name"));
        w.append(p.name);
        w.append(QLatin1String("dir"));
        w.append(QLatin1String(kDirections[int(p.direction)]));
        w.append(QLatin1String("type"));
        w.append(fieldTypeName(p.type));
        w.append(QLatin1String("value"));
        writeValue(w, p.value);
        w.endMap();
    }
    w.endArray();
}

Entry text(const char *key, const QString &v)
{
    return {key, [v](QCborStreamWriter &w) { w.append(v); }};
}
Entry integer(const char *key, qint64 v)
{
    return {key, [v](QCborStreamWriter &w) { w.append(v); }};
}
Entry params(const char *key, const ParamList &v)
{
    // The list is captured by reference, so the writer is only valid while the message lives;
    // encodeBody runs every writer before it returns.
    return {key, [&v](QCborStreamWriter &w) { writeParams(w, v); }};
}

std::vector<Entry> entriesOf(const Body &body)
{
    struct Visitor
    {
        std::vector<Entry> operator()(const Login &m) const
        {
            return {text("program", m.program), text("version", m.version),
                    {"adapters",
                     [&m](QCborStreamWriter &w) {
                         w.startArray(quint64(m.adapters.size()));
                         for (const QString &a : m.adapters)
                             w.append(a);
                         w.endArray();
                     }},
                    text("user", m.user), text("password", m.password)};
        }
        std::vector<Entry> operator()(const Verdict &m) const
        {
            return {{"ok", [&m](QCborStreamWriter &w) { w.append(m.accepted); }},
                    text("text", m.text), params("info", m.info)};
        }
        std::vector<Entry> operator()(const Open &m) const
        {
            std::vector<Entry> e{text("sql", m.sql), params("params", m.params)};
            // max is written only when it is 0 or more; build reads a missing max as -1, so the
            // absent case survives a round trip.
            if (m.maxRows >= 0)
                e.push_back(integer("max", m.maxRows));
            return e;
        }
        std::vector<Entry> operator()(const Fields &m) const
        {
            return {{"fields", [&m](QCborStreamWriter &w) { writeFieldDefs(w, m.fields); }}};
        }
        // encodeBody writes rows from their raw bytes before entriesOf is reached, so rows have no
        // entries.
        std::vector<Entry> operator()(const Rows &) const { return {}; }  // written raw
        std::vector<Entry> operator()(const End &m) const { return {integer("count", m.rowCount)}; }
        std::vector<Entry> operator()(const Exec &m) const
        {
            return {text("sql", m.sql), params("params", m.params)};
        }
        std::vector<Entry> operator()(const Affected &m) const
        {
            return {integer("count", m.rowCount)};
        }
        std::vector<Entry> operator()(const Apply &m) const
        {
            std::vector<Entry> e{text("table", m.table),
                                 text("op", QLatin1String(kApplyKinds[int(m.kind)])),
                                 params("keys", m.keys), params("changes", m.changes)};
            // old and aid are left out when empty; build reads a missing list or text as empty, so
            // nothing is lost.
            if (!m.old.isEmpty())
                e.push_back(params("old", m.old));
            if (!m.applyId.isEmpty())
                e.push_back(text("aid", m.applyId));
            return e;
        }
        std::vector<Entry> operator()(const Applied &m) const
        {
            return {params("keys", m.keys), params("filled", m.filled), integer("count", m.rowCount)};
        }
        std::vector<Entry> operator()(const Call &m) const
        {
            return {text("procedure", m.procedure),
                    {"args", [&m](QCborStreamWriter &w) { writeProcParams(w, m.params); }}};
        }
        std::vector<Entry> operator()(const CallResult &m) const { return {params("out", m.out)}; }
        std::vector<Entry> operator()(const CodedText &m) const
        {
            return {integer("code", m.code), text("text", m.text)};
        }
        std::vector<Entry> operator()(const CodedList &m) const
        {
            return {integer("code", m.code), params("params", m.params)};
        }
        // A heartbeat carries just its kind and any ids.
        std::vector<Entry> operator()(const Heartbeat &) const { return {}; }
        std::vector<Entry> operator()(const Broadcast &m) const { return {text("text", m.text)}; }
        std::vector<Entry> operator()(const Error &m) const
        {
            return {integer("code", m.code), text("text", m.text)};
        }
        std::vector<Entry> operator()(const Disconnect &m) const
        {
            return {text("reason", m.reason)};
        }
    };
    return std::visit(Visitor{}, body);
}

// ---- reading ----------------------------------------------------------------------

[[noreturn]] void malformed(QCborStreamReader &r, const char *what)
{
    const QCborError e = r.lastError();
    // The reader's own error text is added when it has one; otherwise only the part being read is
    // named.
    throw ProtocolError(e ? QStringLiteral("Malformed message (%1): %2")
                                .arg(QLatin1String(what), e.toString())
                          : QStringLiteral("Malformed message: %1").arg(QLatin1String(what)));
}

QString readText(QCborStreamReader &r, const char *what)
{
    if (!r.isString())
        malformed(r, what);
    QString out;
    auto chunk = r.readString();
    // A CBOR string may come in several chunks; they are joined until the end of the string.
    while (chunk.status == QCborStreamReader::Ok) {
        out += chunk.data;
        chunk = r.readString();
    }
    if (chunk.status == QCborStreamReader::Error)
        malformed(r, what);
    return out;
}

qint64 readInt(QCborStreamReader &r, const char *what)
{
    if (!r.isInteger())
        malformed(r, what);
    // Integers are read through readValue, the same range-checked path checkRow uses for integer
    // cells.
    const Value v = readValue(r);
    return v.toInt();
}

bool readBool(QCborStreamReader &r, const char *what)
{
    if (!r.isBool())
        malformed(r, what);
    const bool b = r.toBool();
    // Moves past the bool, so the next key or element is current.
    r.next();
    return b;
}

// Calls item for each element of an array.
template<class F>
void readArray(QCborStreamReader &r, const char *what, F item)
{
    if (!r.isArray() || !r.enterContainer())
        malformed(r, what);
    // item must consume exactly one element on each call; one that consumes nothing leaves hasNext
    // true forever.
    while (r.hasNext())
        item();
    if (r.lastError() || !r.leaveContainer())
        malformed(r, what);
}

// Calls item(key) for each key of a map; item reads the value.
template<class F>
void readMap(QCborStreamReader &r, const char *what, F item)
{
    if (!r.isMap() || !r.enterContainer())
        malformed(r, what);
    while (r.hasNext()) {
        const QString key = readText(r, what);
        // A key with no value after it, as in a map with an odd count of items, is refused.
        if (!r.hasNext())
            malformed(r, what);
        item(key);
    }
    if (r.lastError() || !r.leaveContainer())
        malformed(r, what);
}

void skip(QCborStreamReader &r, const char *what)
{
    // next() moves past the whole item, containers included, and returns false on a read error.
    if (!r.next())
        malformed(r, what);
}

ParamList readParams(QCborStreamReader &r)
{
    ParamList list;
    // Each parameter must be exactly [name or null, value]: ["a", 1] is accepted, [null, 1] gives
    // an empty name, and ["a"] and ["a", 1, 2] are refused.
    readArray(r, "parameter list", [&] {
        Param p;
        int n = 0;
        readArray(r, "parameter", [&] {
            if (n == 0)
                p.name = r.isNull() ? (r.next(), QString()) : readText(r, "parameter name");
            else if (n == 1)
                p.value = readValue(r);
            else
                malformed(r, "parameter with more than a name and a value");
            ++n;
        });
        if (n != 2)
            malformed(r, "parameter without a value");
        list.append(std::move(p));
    });
    return list;
}

FieldType readType(QCborStreamReader &r)
{
    const auto t = fieldTypeFromName(readText(r, "type"));
    // An unknown type name, or Null as a declared type, is refused.
    if (!t || *t == FieldType::Null)
        malformed(r, "unknown type");
    return *t;
}

int readSmallInt(QCborStreamReader &r, const char *what)
{
    const qint64 v = readInt(r, what);
    // Sizes, precision and scale must fit an int and not be negative, so -1 or 2147483648 is
    // refused.
    if (v < 0 || v > std::numeric_limits<int>::max())
        malformed(r, what);
    return int(v);
}

QList<FieldDef> readFieldDefs(QCborStreamReader &r)
{
    QList<FieldDef> out;
    readArray(r, "field list", [&] {
        FieldDef f;
        // Unknown keys are skipped, and missing keys keep the FieldDef defaults; a repeated key
        // overwrites the earlier value.
        readMap(r, "field", [&](const QString &key) {
            if (key == QLatin1String("name"))
                f.name = readText(r, "field name");
            else if (key == QLatin1String("type"))
                f.type = readType(r);
            else if (key == QLatin1String("size"))
                f.size = readSmallInt(r, "field size");
            else if (key == QLatin1String("precision"))
                f.precision = readSmallInt(r, "field precision");
            else if (key == QLatin1String("scale"))
                f.scale = readSmallInt(r, "field scale");
            else if (key == QLatin1String("nullable"))
                f.nullable = readBool(r, "field nullable");
            else
                skip(r, "field");
        });
        out.append(std::move(f));
    });
    return out;
}

QList<ProcParam> readProcParams(QCborStreamReader &r)
{
    QList<ProcParam> out;
    readArray(r, "procedure parameters", [&] {
        ProcParam p;
        readMap(r, "procedure parameter", [&](const QString &key) {
            if (key == QLatin1String("name")) {
                p.name = readText(r, "parameter name");
            } else if (key == QLatin1String("dir")) {
                const QString d = readText(r, "parameter direction");
                int i = 0;
                // The direction is the position of its name in kDirections.
                while (i < 3 && d != QLatin1String(kDirections[i]))
                    ++i;
                if (i == 3)
                    malformed(r, "unknown parameter direction");
                p.direction = Direction(i);
            } else if (key == QLatin1String("type")) {
                p.type = readType(r);
            } else if (key == QLatin1String("value")) {
                p.value = readValue(r);
            } else {
                skip(r, "procedure parameter");
            }
        });
        out.append(std::move(p));
    });
    return out;
}

// Checks that each cell of a row is a wire value, without building the values, so that
// RowView can later read the row without failing.
void checkRow(QCborStreamReader &r)
{
    // RowView reads definite lengths only, which is what every encoder here writes.
    if (r.isArray() && !r.isLengthKnown())
        malformed(r, "row of unknown length");
    // Each case must consume its cell, so that readArray moves on to the next one.
    readArray(r, "row", [&] {
        switch (r.type()) {
        case QCborStreamReader::UnsignedInteger:
        case QCborStreamReader::NegativeInteger:
            readValue(r);  // range check
            return;
        case QCborStreamReader::ByteArray:
        case QCborStreamReader::String:
            if (!r.isLengthKnown())
                malformed(r, "row cell of unknown length");
            skip(r, "row cell");
            return;
        case QCborStreamReader::Float16:
        case QCborStreamReader::Float:
        case QCborStreamReader::Double:
            skip(r, "row cell");
            return;
        case QCborStreamReader::SimpleType:
            // Among simple values, only false, true and null are cells.
            if (!r.isBool() && !r.isNull())
                malformed(r, "row cell");
            skip(r, "row cell");
            return;
        case QCborStreamReader::Tag: {
            // The tag number is taken before moving on to the item it wraps, which must be a
            // definite-length text string.
            const quint64 tag = quint64(r.toTag());
            skip(r, "row cell");
            if (!r.isString() || !r.isLengthKnown())
                malformed(r, "tagged row cell");
            const QString text = readText(r, "row cell");
            // Tag 0 must hold text that isDateTimeText accepts; any other tag must be kDecimalTag,
            // whose text is not checked here.
            if (tag == 0 ? !isDateTimeText(text) : tag != kDecimalTag)
                malformed(r, "tagged row cell");
            return;
        }
        default:
            malformed(r, "row cell");
        }
    });
}

QList<QByteArray> readRows(QCborStreamReader &r, QByteArrayView body)
{
    QList<QByteArray> rows;
    if (!r.isArray() || !r.enterContainer())
        malformed(r, "rows");
    while (r.hasNext()) {
        // Each row is kept as the raw CBOR bytes between the reader's offsets before and after
        // checking it, so body must be the very bytes the reader runs over, as decodeBody ensures.
        const qint64 start = r.currentOffset();
        checkRow(r);
        const qint64 end = r.currentOffset();
        rows.append(body.sliced(start, end - start).toByteArray());
    }
    if (r.lastError() || !r.leaveContainer())
        malformed(r, "rows");
    return rows;
}

// Keys that hold text in every kind that has them.
bool isTextKey(const QString &key)
{
    // Used only to refuse these keys when their value is not a string.
    static const QStringList keys = {
        QStringLiteral("program"), QStringLiteral("version"), QStringLiteral("user"),
        QStringLiteral("password"), QStringLiteral("text"), QStringLiteral("sql"),
        QStringLiteral("table"), QStringLiteral("op"), QStringLiteral("procedure"),
        QStringLiteral("reason"), QStringLiteral("aid")};
    return keys.contains(key);
}

// Every key with its one type, gathered before the kind decides which struct to fill.
struct Bag
{
    // Empty until "t" is read; a present but empty kind still reaches build and fails there as
    // unknown.
    QString kind;
    // 0 when the key is absent; encodeBody writes neither id nor re when it is 0.
    quint64 id = 0;
    quint64 re = 0;
    // Every string-valued key outside the typed ones lands here, unknown keys included, so any key
    // is accepted in any message, and build picks out only the ones its kind uses.
    QHash<QString, QString> texts;
    QHash<QString, qint64> ints;
    QHash<QString, ParamList> lists;
    bool ok = false;
    QStringList adapters;
    QList<FieldDef> fields;
    QList<ProcParam> args;
    QList<QByteArray> rows;
};

Body build(const Bag &b)
{
    // Absent keys give empty text and empty lists; i gives def, which is 0 unless a call names
    // another default.
    const auto t = [&b](const char *k) { return b.texts.value(QLatin1String(k)); };
    const auto i = [&b](const char *k, qint64 def = 0) { return b.ints.value(QLatin1String(k), def); };
    const auto l = [&b](const char *k) { return b.lists.value(QLatin1String(k)); };
    const QString &k = b.kind;
    if (k == QLatin1String("login"))
        return Login{t("program"), t("version"), b.adapters, t("user"), t("password")};
    if (k == QLatin1String("verdict"))
        return Verdict{b.ok, t("text"), l("info")};
    if (k == QLatin1String("open"))
        return Open{t("sql"), l("params"), i("max", -1)};
    if (k == QLatin1String("fields"))
        return Fields{b.fields};
    if (k == QLatin1String("rows"))
        return Rows{b.rows};
    if (k == QLatin1String("end"))
        return End{i("count")};
    if (k == QLatin1String("exec"))
        return Exec{t("sql"), l("params")};
    if (k == QLatin1String("affected"))
        return Affected{i("count")};
    if (k == QLatin1String("apply")) {
        const QString op = t("op");
        int n = 0;
        const int kinds = int(std::size(kApplyKinds));
        while (n < kinds && op != QLatin1String(kApplyKinds[n]))
            ++n;
        // At most 20 characters of the unknown op are quoted.
        if (n == kinds)
            throw ProtocolError(QStringLiteral("Malformed message: unknown apply kind \"%1\"").arg(op.left(20)));
        return Apply{t("table"), ApplyKind(n), l("keys"), l("changes"), l("old"), t("aid")};
    }
    if (k == QLatin1String("applied"))
        return Applied{l("keys"), l("filled"), i("count", 1)};
    if (k == QLatin1String("call"))
        return Call{t("procedure"), b.args};
    if (k == QLatin1String("result"))
        return CallResult{l("out")};
    if (k == QLatin1String("coded-text") || k == QLatin1String("coded-list")) {
        const qint64 code = i("code");
        // Coded messages take qint32 codes; 2147483648 is refused rather than truncated.
        if (code < std::numeric_limits<qint32>::min() || code > std::numeric_limits<qint32>::max())
            throw ProtocolError(QStringLiteral("Malformed message: code out of range"));
        if (k == QLatin1String("coded-text"))
            return CodedText{qint32(code), t("text")};
        return CodedList{qint32(code), l("params")};
    }
    if (k == QLatin1String("heartbeat"))
        return Heartbeat{};
    if (k == QLatin1String("broadcast"))
        return Broadcast{t("text")};
    if (k == QLatin1String("error")) {
        const qint64 code = i("code");
        if (code < std::numeric_limits<int>::min() || code > std::numeric_limits<int>::max())
            throw ProtocolError(QStringLiteral("Malformed message: code out of range"));
        return Error{int(code), t("text")};
    }
    if (k == QLatin1String("disconnect"))
        return Disconnect{t("reason")};
    // Reached for any kind outside the list, an empty one included; at most 40 characters are
    // quoted.
    throw ProtocolError(QStringLiteral("Message of unknown kind \"%1\"").arg(k.left(40)));
}

}  // namespace

QString kindName(const Body &body)
{
    return QLatin1String(kKinds[body.index()]);
}

QByteArray rowsBodyPrefix(quint64 re, qsizetype count)
{
    QByteArray out;
    // Two pairs, or three with re; an re of 0 means no re key, as in encodeBody.
    cbor::appendHead(out, cbor::Map, re ? 3 : 2);
    cbor::appendText(out, "t", 1);
    cbor::appendText(out, "rows", 4);
    if (re) {
        cbor::appendText(out, "re", 2);
        cbor::appendHead(out, cbor::Unsigned, re);
    }
    // The array head claims count rows; the caller must append exactly that many encoded row
    // arrays.
    cbor::appendText(out, "rows", 4);
    cbor::appendHead(out, cbor::Array, quint64(count));
    return out;
}

QByteArray encodeBody(const Message &m)
{
    // Rows skip the stream writer: their cells were encoded earlier, so the body is the prefix
    // plus the concatenated row bytes. m.id is not written for rows.
    if (const Rows *rows = m.get<Rows>()) {
        QByteArray out = rowsBodyPrefix(m.re, rows->rows.size());
        // The total size is summed first, so the body is allocated once.
        qsizetype size = out.size();
        for (const QByteArray &row : rows->rows)
            size += row.size();
        out.reserve(size);
        for (const QByteArray &row : rows->rows)
            out += row;
        return out;
    }
    const std::vector<Entry> entries = entriesOf(m.body);
    QByteArray out;
    QCborStreamWriter w(&out);
    // The pair count must be exact: an exec with id 7 and no re gives 1 + 1 + 0 + 2 = 4.
    w.startMap(1 + (m.id ? 1 : 0) + (m.re ? 1 : 0) + entries.size());
    w.append(QLatin1String("t"));
    w.append(kindName(m.body));
    if (m.id) {
        w.append(QLatin1String("id"));
        w.append(m.id);
    }
    if (m.re) {
        w.append(QLatin1String("re"));
        w.append(m.re);
    }
    for (const Entry &e : entries) {
        w.append(QLatin1String(e.first));
        e.second(w);
    }
    w.endMap();
    return out;
}

QByteArray encodeMessage(const Message &m, bool compress)
{
    return encodeFrame(encodeBody(m), compress);
}

namespace {

// ---- the rows message, read straight from its bytes ---------------------------------

// Reads CBOR heads of definite length from a byte range; every failure is a plain false,
// the caller then reads the message the generic way, which names the fault.
struct ByteReader
{
    const uchar *p;
    const uchar *end;

    // Reads one head; for info 24 to 27 the argument follows in 1, 2, 4 or 8 big-endian bytes. For
    // major 7 with info 25 to 27, value holds the float's bits.
    bool head(quint8 &major, quint64 &value)
    {
        if (p >= end)
            return false;
        major = *p >> 5;
        const quint8 info = *p & 0x1f;
        ++p;
        if (info < 24) {
            value = info;
            return true;
        }
        // Info 28 to 31 (the reserved values and indefinite length) give n = 0 and are refused.
        const int n = info == 24 ? 1 : info == 25 ? 2 : info == 26 ? 4 : info == 27 ? 8 : 0;
        if (n == 0 || end - p < n)
            return false;  // indefinite lengths and reserved values too
        value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 8) | p[i];
        p += n;
        return true;
    }

    bool text(QByteArrayView expected)
    {
        quint8 major;
        quint64 size;
        // Succeeds only on a text string equal to expected.
        if (!head(major, size) || major != cbor::Text || size != quint64(expected.size())
            || quint64(end - p) < size || QByteArrayView(p, qsizetype(size)) != expected)
            return false;
        p += size;
        return true;
    }

    // A text or byte string's contents after its head; text must be UTF-8.
    bool string(quint8 major, quint64 size, QByteArrayView *out = nullptr)
    {
        // size is compared as a quint64 against the bytes left, so a huge size cannot wrap past
        // end.
        if (size > quint64(end - p))
            return false;
        const QByteArrayView s(p, qsizetype(size));
        if (major == cbor::Text && !s.isValidUtf8())
            return false;
        p += size;
        if (out)
            *out = s;
        return true;
    }

    // One cell of a row, held to the same rules as checkRow.
    bool cell()
    {
        const uchar *start = p;
        quint8 major;
        quint64 value;
        if (!head(major, value))
            return false;
        switch (major) {
        case cbor::Unsigned:
        case cbor::Negative:
            // A CBOR negative stands for -1 - value, so allowing up to the qint64 maximum reaches
            // down to the qint64 minimum; 2^63 is refused for either sign.
            return value <= quint64(std::numeric_limits<qint64>::max());
        case cbor::Bytes:
        case cbor::Text:
            return string(major, value);
        case cbor::Simple: {
            // false, true, null and the three float widths (whose bytes head() took).
            const quint8 info = *start & 0x1f;
            return info == 20 || info == 21 || info == 22 || info == 25 || info == 26 || info == 27;
        }
        case cbor::Tag: {
            const quint64 tag = value;
            QByteArrayView text;
            // The tag must be followed at once by a text string; decimal text is taken as it is.
            if (!head(major, value) || major != cbor::Text || !string(major, value, &text))
                return false;
            if (tag == kDecimalTag)
                return true;
            // Date-time text must carry tag 0 and be at most 64 bytes, which keeps the widening
            // below inside wide.
            if (tag != 0 || text.size() > 64)
                return false;
            char16_t wide[64];
            // Each byte becomes one UTF-16 code unit, so only ASCII text keeps its characters.
            for (qsizetype i = 0; i < text.size(); ++i)
                wide[i] = char16_t(uchar(text[i]));
            return isDateTimeText(QStringView(wide, text.size()));
        }
        default:
            return false;
        }
    }
};

// The rows message laid out as rowsBodyPrefix writes it, with its rows up to the end of
// the body. The generic reader decoded each text cell into a string only to check it;
// this checks the bytes where they are. Any other layout, and any fault, is left to the
// generic reader (nullopt), which names it.
std::optional<Message> decodeRows(QByteArrayView body)
{
    ByteReader r{reinterpret_cast<const uchar *>(body.data()),
                 reinterpret_cast<const uchar *>(body.data()) + body.size()};
    quint8 major;
    quint64 entries, re = 0, count;
    // A rows body has two pairs, or three with re.
    if (!r.head(major, entries) || major != cbor::Map || (entries != 2 && entries != 3))
        return std::nullopt;
    // The "t" pair must come first; a map with the same keys in another order goes to the generic
    // reader.
    if (!r.text("t") || !r.text("rows"))
        return std::nullopt;
    if (entries == 3 && (!r.text("re") || !r.head(major, re) || major != cbor::Unsigned))
        return std::nullopt;
    // Each row needs at least one byte, so a count larger than the bytes left cannot fit; this
    // also keeps reserve from asking for a huge list.
    if (!r.text("rows") || !r.head(major, count) || major != cbor::Array || count > quint64(r.end - r.p))
        return std::nullopt;
    QList<QByteArray> rows;
    rows.reserve(qsizetype(count));
    for (quint64 i = 0; i < count; ++i) {
        const uchar *start = r.p;
        quint64 cells;
        // The same bound applies to a row's cell count, since each cell takes at least one byte.
        if (!r.head(major, cells) || major != cbor::Array || cells > quint64(r.end - r.p))
            return std::nullopt;
        for (quint64 c = 0; c < cells; ++c)
            if (!r.cell())
                return std::nullopt;
        // The row is copied with its own array head, the same form readRows keeps.
        rows.append(QByteArray(reinterpret_cast<const char *>(start), r.p - start));
    }
    // Bytes after the last row send the body to the generic reader, which reports them as junk.
    if (r.p != r.end)
        return std::nullopt;
    Message m;
    m.re = re;
    m.body = Rows{std::move(rows)};
    return m;
}

}  // namespace

Message decodeBody(QByteArrayView body)
{
    // nullopt here only means the body is not a well-formed rows body in the expected layout, not
    // that it is faulty.
    if (auto rows = decodeRows(body))
        return std::move(*rows);
    // fromRawData wraps body without copying, so the offsets the reader reports index body
    // directly, as readRows needs.
    const QByteArray data = QByteArray::fromRawData(body.data(), body.size());
    QCborStreamReader r(data);
    Bag b;
    bool sawKind = false;
    readMap(r, "message", [&](const QString &key) {
        if (key == QLatin1String("t")) {
            b.kind = readText(r, "kind");
            sawKind = true;
        } else if (key == QLatin1String("id") || key == QLatin1String("re")) {
            // id and re must be unsigned integers.
            if (r.type() != QCborStreamReader::UnsignedInteger)
                malformed(r, "request id");
            (key == QLatin1String("id") ? b.id : b.re) = r.toUnsignedInteger();
            r.next();
        } else if (key == QLatin1String("ok")) {
            b.ok = readBool(r, "ok");
        } else if (key == QLatin1String("max") || key == QLatin1String("count")
                   || key == QLatin1String("code")) {
            b.ints.insert(key, readInt(r, "number"));
        } else if (key == QLatin1String("params") || key == QLatin1String("info")
                   || key == QLatin1String("keys") || key == QLatin1String("changes")
                   || key == QLatin1String("filled") || key == QLatin1String("out")
                   || key == QLatin1String("old")) {
            b.lists.insert(key, readParams(r));
        } else if (key == QLatin1String("adapters")) {
            readArray(r, "adapters", [&] { b.adapters.append(readText(r, "adapter")); });
        } else if (key == QLatin1String("fields")) {
            b.fields = readFieldDefs(r);
        } else if (key == QLatin1String("args")) {
            b.args = readProcParams(r);
        } else if (key == QLatin1String("rows")) {
            b.rows = readRows(r, body);
        } else if (r.isString()) {
            b.texts.insert(key, readText(r, "text"));
        } else if (isTextKey(key)) {
            // A known text of the wrong type is refused rather than read as empty text.
            malformed(r, "text key of another type");
        } else {
            // Unknown keys whose value is not a string are passed over.
            skip(r, "unknown key");
        }
    });
    if (r.lastError())
        malformed(r, "message");
    // The map must end exactly at the end of the body; nothing may follow it.
    if (r.currentOffset() != body.size())
        throw ProtocolError(QStringLiteral("Malformed message: junk after the message"));
    if (!sawKind)
        throw ProtocolError(QStringLiteral("Malformed message: no kind"));
    Message m;
    m.id = b.id;
    m.re = b.re;
    m.body = build(b);
    return m;
}

// Reports the id and the UTF-16 length of the text under key, without building the text; malformed
// input, an absent key or a non-string value gives nullopt instead of throwing. The kind and any
// bytes after the map are not checked.
std::optional<TextProbe> probeText(QByteArrayView body, QLatin1StringView key)
{
    const QByteArray data = QByteArray::fromRawData(body.data(), body.size());
    QCborStreamReader r(data);
    TextProbe probe;
    bool found = false;
    try {
        readMap(r, "message", [&](const QString &k) {
            // An id of another type is skipped, not refused.
            if (k == QLatin1String("id") && r.type() == QCborStreamReader::UnsignedInteger) {
                probe.id = r.toUnsignedInteger();
                r.next();
            } else if (k == key && r.isString()) {
                // Each chunk is counted where it lies in the body, never copied: every UTF-8
                // byte that starts a character is one code unit, a four-byte character
                // (outside the basic plane) two. (A chunk read into a buffer smaller than the
                // chunk would lose its rest.)
                for (;;) {
                    const qsizetype size = r.currentStringChunkSize();
                    // With no buffer given, the reader moves past the chunk, and currentOffset
                    // then stands at its end, so the chunk is the size bytes just before that
                    // offset.
                    const auto chunk = r.readStringChunk(nullptr, 0);
                    if (chunk.status != QCborStreamReader::Ok) {
                        if (chunk.status == QCborStreamReader::Error)
                            malformed(r, "text");
                        break;
                    }
                    const qint64 end = r.currentOffset();
                    // The bounds are checked before the body is sliced.
                    if (size < 0 || end > body.size() || end - size < 0)
                        malformed(r, "text");
                    for (const char byte : body.sliced(qsizetype(end) - size, size)) {
                        const auto c = quint8(byte);
                        probe.length += (c & 0xc0) != 0x80 ? 1 : 0;
                        // For example, the bytes C3 A9 F0 9F 98 80 count 1 for C3, 2 for F0 and 0
                        // for each continuation byte: three code units.
                        probe.length += c >= 0xf0 ? 1 : 0;
                    }
                }
                found = true;
            } else {
                skip(r, "value");
            }
        });
    } catch (const ProtocolError &) {
        // Every fault, including those that malformed raises inside the loop, becomes nullopt.
        return std::nullopt;
    }
    if (!found)
        return std::nullopt;
    return probe;
}

}  // namespace wire
