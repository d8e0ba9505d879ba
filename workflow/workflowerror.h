#pragma once

// A refusal of the workflow rules, carrying the text to show the user.

#include <QString>

#include <stdexcept>

namespace workflow {

class UserError : public std::runtime_error
{
public:
    explicit UserError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

}  // namespace workflow
