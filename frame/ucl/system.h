#pragma once

// System information helpers of the utility unit.

#include <QDateTime>
#include <QString>

namespace ucl {

// The current time in UTC (a real UTC time: no daylight bias applied in winter).
QDateTime UtcNow();

// The operating system's name and version as shown to people (at most 128 characters).
QString GetCSDVersion();

// Always empty: no call stack is collected for error reports.
QString GetCallStack(int depth = 0);

// Whether the program runs under its development environment; always false on Linux.
bool IsDevEnvironmentRunning();

} // namespace ucl
