#pragma once

#include <QString>

#include <stdexcept>

namespace update {

// A piece, a manifest or a patch that cannot be trusted or used. message() is the text for
// the user.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace update
