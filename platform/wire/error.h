#pragma once

// The error raised when bytes from the peer break the protocol, and the error codes
// that error messages carry.

#include <QString>

#include <stdexcept>

namespace wire {

// Raised by every decoder on input that breaks the protocol. The connection that
// delivered the input cannot be trusted any more and is closed by the caller.
class ProtocolError : public std::runtime_error
{
public:
    explicit ProtocolError(const QString &text)
        : std::runtime_error(text.toStdString()), m_text(text)
    {
    }
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// Codes of the error message. The numbers are part of the protocol.
enum class ErrorCode : int {
    Protocol = 1,     // the request broke the protocol; the connection is closed
    UnknownKind = 2,  // a request of a kind the receiver does not serve
    NotLoggedIn = 3,  // a request other than login before a verdict
    LoginRefused = 4,
    Sql = 5,          // the database refused the statement; the text is its message
    Denied = 6,       // no right to do what was asked
    NotFound = 7,     // no such table, procedure or row
    Conflict = 8,     // the row changed or disappeared since it was read
    TooLarge = 9,     // an answer would exceed the frame limit
    Internal = 10,
    Timeout = 11,
    Unavailable = 12,  // the server cannot reach its database now; the client reconnects
};

}  // namespace wire
