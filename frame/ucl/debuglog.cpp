/*
 * Keeps the most recent debug line under a mutex and writes each line to a logging category that
 * stays silent below warnings unless enabled.
 */
#include "frame/ucl/debuglog.h"

#include <QMutex>

Q_LOGGING_CATEGORY(lcUclDebugLog, "fendrake.ucl.debuglog", QtWarningMsg)

namespace ucl {
namespace {
QMutex g_mutex;
bool g_enabled = true;
QString g_lastLine;
} // namespace

void DebugLog(const QString &text, const QString &detail)
{
    const QString line = detail.isEmpty() ? text : text + u' ' + detail;
    bool enabled;
    {
        QMutexLocker lock(&g_mutex);
        g_lastLine = line;
        enabled = g_enabled;
    }
    // The message is written after the lock is released, so logging never runs while the mutex is
    // held.
    if (enabled)
        qCDebug(lcUclDebugLog).noquote() << line;
}

void SetDebugLog(bool on)
{
    QMutexLocker lock(&g_mutex);
    g_enabled = on;
}

bool DebugLogEnabled()
{
    QMutexLocker lock(&g_mutex);
    return g_enabled;
}

QString LastDebugLine()
{
    QMutexLocker lock(&g_mutex);
    return g_lastLine;
}

} // namespace ucl
