#pragma once

// File and folder helpers of the utility unit.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace ucl {

// The system temporary folder with a trailing "/". The program's own per-run folder is
// RunTempFolder() (runfolders.h).
QString GetTempFolder();

// The whole file as UTF-8 text. Throws std::runtime_error with the file-system error.
QString LoadTextFile(const QString &fileName);

// The path of base/parts[0]/parts[1]/... as it exists on disk, each part matched without
// regard to letter case (folders written by the file synchronisation as "Shared" and by
// hand as "SHARED" are the same folder to the user). When several spellings exist at one
// level, the one under which the rest of the path exists wins. Parts not found keep the
// spelling given, so the result names where the path would be.
QString FindPathNoCase(const QString &base, const QStringList &parts);

// Creates the target (with missing parents), copies every file of the source into it
// (overwriting) and every sub-folder whose name does not begin with "." the same way.
// Linked sub-folders are not entered. Throws std::runtime_error on the first failure.
void CopyFolder(const QString &source, const QString &target);

// Deletes every file directly in the folder; with subFolders, empties each sub-folder whose
// name does not begin with "." one level deep (its files only) and removes it when that
// leaves it empty. The folder itself stays. Only the program's own temporary and cache
// folders are touched: anything else is refused (false), and links are removed, never
// followed. Individual failures to delete are ignored.
bool DeleteFolder(const QString &folder, bool subFolders);

// A DOS date-time (date in the high word, time in the low word, two-second steps) from and
// to its fields, read as UTC so that no time-zone conversion happens either way.
quint32 ToDosDateTime(const QDateTime &utc);
QDateTime FromDosDateTime(quint32 dos);

// The file's last-write time as a DOS date-time (0 .. 0xFFFFFFFF), -1 when the file cannot
// be read.
qint64 GetFileDosTime(const QString &fileName);

// Sets the file's last-write time from a DOS date-time; 0 or the system error code.
int SetFileDosTime(const QString &fileName, quint32 dos);

// True when the file exists and begins with the zip local-file-header signature "PK\3\4".
bool IsZipFile(const QString &fileName);

} // namespace ucl
