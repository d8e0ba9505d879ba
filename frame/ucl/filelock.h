#pragma once

// File locks shared with other processes and workstations through lock files.
//
// The lock of a file F is the file F + ".LCK" in the same folder, created and held with an
// advisory write lock (fcntl, open-file-description lock where available) for as long as
// this process keeps it. "Locked" means another process (or this one) holds that lock; a
// lock file that nobody holds is stale and is removed by the next check.

#include <QString>

namespace ucl {

// The lock file's name for F.
QString LockFileName(const QString &fileName);

// True when F's lock file is held by a process (this one included). A stale lock file is
// deleted and the answer is false.
bool IsFileLocked(const QString &fileName);

// Takes F's lock: creates F's folder when missing, then the lock file (emptied), and keeps
// it locked until UnlockFile or ReleaseAllLocks. Without wait a held lock gives false at
// once; with wait the check is repeated every 100 ms, processing events in between, until
// timeoutMs has passed (then false). A lock this process already holds gives false at once.
// Errors give false and the debug line "Exception Acquiring Lock".
bool LockFile(const QString &fileName, bool wait, int timeoutMs = 30000);

// Releases F's lock (lock file deleted); a file not locked by this process gives the debug
// line "PANIC" with "Release Lock called on file "F" not in LIST!".
void UnlockFile(const QString &fileName);

// Releases every lock of this process, the last one taken first.
void ReleaseAllLocks();

// Number of locks this process holds.
int HeldLockCount();

} // namespace ucl
