/*
 * Start-up turns the debug log on, then creates the run folders; shut-down releases file locks,
 * then removes those folders.
 */
#include "frame/ucl/unit.h"

#include "frame/ucl/debuglog.h"
#include "frame/ucl/filelock.h"
#include "frame/ucl/runfolders.h"

namespace ucl {

void UnitStartup(const QString &appName)
{
    SetDebugLog(true);
    InitRunFolders(appName);
}

void UnitShutdown()
{
    ReleaseAllLocks();
    RemoveRunFolders();
}

} // namespace ucl
