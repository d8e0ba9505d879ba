#pragma once

#include <QString>

#include <stdexcept>

namespace transfer {

// A failed transfer. message() is the text for the user: what failed, the
// transfer library's reason and, where the server answered, its reply.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message, const QString &serverReply = {})
        : std::runtime_error(message.toStdString()), m_message(message), m_serverReply(serverReply)
    {}

    QString message() const { return m_message; }
    // The server's failure reply, empty when the server refused nothing.
    QString serverReply() const { return m_serverReply; }

private:
    QString m_message;
    QString m_serverReply;
};

// The user cancelled the transfer; not a failure.
class Cancelled : public std::runtime_error
{
public:
    Cancelled() : std::runtime_error("transfer cancelled") {}
};

} // namespace transfer
