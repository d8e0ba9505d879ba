#pragma once

// Error raised by the report engine; carries the user-facing text.

#include <QString>

#include <stdexcept>

namespace report {

class ReportError : public std::runtime_error
{
public:
    explicit ReportError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace report
