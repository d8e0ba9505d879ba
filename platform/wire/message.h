#pragma once

// The messages of the protocol: one struct per kind, a Message holding any of them with
// its request id, and the functions that turn a Message into a body or frame and back.

#include "platform/wire/error.h"
#include "platform/wire/value.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace wire {

// Client: log in. The password never appears in a log.
struct Login
{
    QString program;     // the program file's name
    QString version;
    QStringList adapters;  // hardware addresses, 12 upper-case hex digits each
    QString user;        // "domain\user"
    QString password;
    friend bool operator==(const Login &, const Login &) = default;
};

// Server: the answer to a login.
struct Verdict
{
    bool accepted = false;
    QString text;     // why the login was refused, or a greeting
    ParamList info;   // facts about the session (user id, network, ...)
    friend bool operator==(const Verdict &, const Verdict &) = default;
};

// Client: run a query; answered by Fields, any number of Rows and End.
struct Open
{
    QString sql;
    ParamList params;   // named parameters (":name" in the SQL)
    qint64 maxRows = -1;  // -1: all rows
    friend bool operator==(const Open &, const Open &) = default;
};

struct Fields
{
    QList<FieldDef> fields;
    friend bool operator==(const Fields &, const Fields &) = default;
};

// A batch of rows, each one encoded CBOR array of cells (see RowEncoder and RowView).
struct Rows
{
    QList<QByteArray> rows;
    friend bool operator==(const Rows &, const Rows &) = default;
};

struct End
{
    qint64 rowCount = 0;
    friend bool operator==(const End &, const End &) = default;
};

// Client: run a statement that returns no rows; answered by Affected.
struct Exec
{
    QString sql;
    ParamList params;
    friend bool operator==(const Exec &, const Exec &) = default;
};

struct Affected
{
    qint64 rowCount = 0;
    friend bool operator==(const Affected &, const Affected &) = default;
};

// Outcome writes nothing: it asks what became of the write named by applyId (below).
enum class ApplyKind : quint8
{
    Insert,
    Update,
    Delete,
    Outcome
};

// Client: write one changed row to its table; answered by Applied. Kind Outcome names an
// earlier write by its applyId alone (no table, keys or changes): answered by that write's
// Applied when the server made it, else by an Applied with rowCount 0, after which the
// server never makes it (a late copy of it is refused).
struct Apply
{
    QString table;
    ApplyKind kind = ApplyKind::Update;
    ParamList keys;     // key fields with their old values (none for an insert)
    ParamList changes;  // changed fields with their new values (none for a delete)
    // Changed fields with the values they had when the row was read (update only; optional).
    ParamList old;
    // Names this write across reconnects: the server writes an id once and answers a
    // repeated one with the first answer. Empty: no such promise.
    QString applyId;
    friend bool operator==(const Apply &, const Apply &) = default;
};

struct Applied
{
    ParamList keys;    // the row's key after the write
    ParamList filled;  // columns the server filled in (defaults, sequences, triggers)
    qint64 rowCount = 1;  // rows written: 0 when the row was not found
    friend bool operator==(const Applied &, const Applied &) = default;
};

enum class Direction : quint8 { In, Out, InOut };

struct ProcParam
{
    QString name;
    Direction direction = Direction::In;
    FieldType type = FieldType::Text;
    Value value;  // the in value; ignored for Out
    friend bool operator==(const ProcParam &, const ProcParam &) = default;
};

// Client: call a stored procedure; answered by CallResult with the out values.
struct Call
{
    QString procedure;
    QList<ProcParam> params;
    friend bool operator==(const Call &, const Call &) = default;
};

struct CallResult
{
    ParamList out;
    friend bool operator==(const CallResult &, const CallResult &) = default;
};

// Either side: a coded message with a text.
struct CodedText
{
    qint32 code = 0;
    QString text;
    friend bool operator==(const CodedText &, const CodedText &) = default;
};

// Either side: a coded parameter list.
struct CodedList
{
    qint32 code = 0;
    ParamList params;
    friend bool operator==(const CodedList &, const CodedList &) = default;
};

struct Heartbeat
{
    friend bool operator==(const Heartbeat &, const Heartbeat &) = default;
};

// Server: a text for every client (see the broadcast handling of the client).
struct Broadcast
{
    QString text;
    friend bool operator==(const Broadcast &, const Broadcast &) = default;
};

// Either side: a request failed (with re set), or a fault outside any request.
struct Error
{
    int code = 0;  // an ErrorCode
    QString text;
    friend bool operator==(const Error &, const Error &) = default;
};

// Either side: the sender is closing the connection.
struct Disconnect
{
    QString reason;
    friend bool operator==(const Disconnect &, const Disconnect &) = default;
};

using Body = std::variant<Login, Verdict, Open, Fields, Rows, End, Exec, Affected, Apply, Applied,
                          Call, CallResult, CodedText, CodedList, Heartbeat, Broadcast, Error,
                          Disconnect>;

// A message on the wire. A request carries an id (> 0) and wants an answer; an answer
// names the id it answers in re; a one-way message or a push carries neither.
struct Message
{
    quint64 id = 0;
    quint64 re = 0;
    Body body;

    template<class T>
    bool is() const { return std::holds_alternative<T>(body); }
    template<class T>
    const T &as() const { return std::get<T>(body); }
    template<class T>
    const T *get() const { return std::get_if<T>(&body); }
    friend bool operator==(const Message &, const Message &) = default;
};

// The name of a kind on the wire ("login", "open", ...).
QString kindName(const Body &body);

QByteArray encodeBody(const Message &m);
QByteArray encodeMessage(const Message &m, bool compress = false);  // a whole frame
// Decodes one frame body; throws ProtocolError on anything malformed.
Message decodeBody(QByteArrayView body);

// A request's id and the length of one of its texts in UTF-16 code units (as QString
// counts), read without decoding the message, so that a text over a limit can be refused
// before it is decoded into copies. nullopt when the body is no well-formed map with a
// text under that key.
struct TextProbe
{
    quint64 id = 0;
    qsizetype length = 0;
};
std::optional<TextProbe> probeText(QByteArrayView body, QLatin1StringView key);

// Builds the first bytes of a rows body for count rows answering re; the encoded rows
// follow it directly (see RowEncoder).
QByteArray rowsBodyPrefix(quint64 re, qsizetype count);

}  // namespace wire
