/*
 * Holds process-wide state behind one mutex: the installed notice and whether a failure was
 * already reported. ReportWriteFailure logs each failure, but only the first one of the run is
 * passed to the notice.
 */
#include "platform/settings/writefailure.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>

Q_LOGGING_CATEGORY(lcSettingsWrite, "fendrake.settings.write", QtWarningMsg)

namespace settings {
namespace {

QMutex g_mutex;
WriteFailureNotice g_notice;
// Set by the first report even when no notice is installed, so a notice installed later never
// hears of earlier failures.
bool g_reported = false;

} // namespace

void SetWriteFailureNotice(WriteFailureNotice notice)
{
    QMutexLocker lock(&g_mutex);
    g_notice = std::move(notice);
}

void ReportWriteFailure(const QString &fileName, const QString &reason)
{
    qCWarning(lcSettingsWrite).noquote() << "settings not saved:" << fileName << reason;
    WriteFailureNotice notice;
    {
        QMutexLocker lock(&g_mutex);
        if (g_reported)
            return;
        g_reported = true;
        // The notice is copied under the lock and called outside it, so a notice that blocks or
        // calls back into these functions does not hold the non-recursive mutex.
        notice = g_notice;
    }
    if (!notice)
        return;
    const QString folder = QDir::toNativeSeparators(QFileInfo(fileName).absolutePath());
    QString text = QStringLiteral("Your settings cannot be saved in \"%1\"").arg(folder);
    if (!reason.trimmed().isEmpty())
        text += QStringLiteral(": ") + reason.trimmed();
    text += QStringLiteral(".\n\nThe program goes on, but settings changed in this run are lost "
                           "when it ends. Free space on the disk or make the folder writable to "
                           "keep them.");
    notice(text);
}

bool WriteFailureReported()
{
    QMutexLocker lock(&g_mutex);
    return g_reported;
}

void ResetWriteFailures()
{
    QMutexLocker lock(&g_mutex);
    // Only the flag is cleared; the installed notice stays.
    g_reported = false;
}

} // namespace settings
