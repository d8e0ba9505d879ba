#pragma once

// Logging categories of the report engine.

#include <QLoggingCategory>

namespace report {

Q_DECLARE_LOGGING_CATEGORY(lcLayout)
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
Q_DECLARE_LOGGING_CATEGORY(lcRender)

} // namespace report
