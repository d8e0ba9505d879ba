#pragma once

// The program's debug trace: the last line is kept for error reports, and every line goes
// to the logging category "fendrake.ucl.debuglog" (enable it with QT_LOGGING_RULES).

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcUclDebugLog)

namespace ucl {

// Last line := text, or text + " " + detail when the detail is not empty.
void DebugLog(const QString &text, const QString &detail = QString());
// Switches the output of the lines on or off; the last line is kept either way.
void SetDebugLog(bool on);
bool DebugLogEnabled();
QString LastDebugLine();

} // namespace ucl
