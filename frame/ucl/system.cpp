/*
 * System helpers: UTC time, the OS display name, and fixed answers for call stacks and
 * development-environment checks.
 */
#include "frame/ucl/system.h"

#include <QSysInfo>

namespace ucl {

QDateTime UtcNow()
{
    return QDateTime::currentDateTimeUtc();
}

QString GetCSDVersion()
{
    return QSysInfo::prettyProductName().left(128);
}

QString GetCallStack(int depth)
{
    Q_UNUSED(depth);
    return QString();
}

bool IsDevEnvironmentRunning()
{
    return false;
}

} // namespace ucl
