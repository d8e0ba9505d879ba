/*
 * Stores the message as a QString and, through toStdString, as the what() text.
 */
#include "platform/report/reporterror.h"

namespace report {

ReportError::ReportError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{}

} // namespace report
