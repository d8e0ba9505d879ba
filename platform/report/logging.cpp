/*
 * Defines the report engine's three logging categories; each shows warnings and above unless
 * logging rules enable more.
 */
#include "platform/report/logging.h"

namespace report {

Q_LOGGING_CATEGORY(lcLayout, "fendrake.report.layout", QtWarningMsg)
Q_LOGGING_CATEGORY(lcEngine, "fendrake.report.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRender, "fendrake.report.render", QtWarningMsg)

} // namespace report
