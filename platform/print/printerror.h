#pragma once

#include <QString>

#include <stdexcept>

namespace print {

// A printing failure; what() and message() carry the text for the user,
// including the print system's own message where there is one.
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

} // namespace print
