#pragma once

// File and folder helpers of the utility unit.

#include "platform/settings/inifile.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace ucl {

// The system temporary folder with a trailing "/". The program's own per-run folder is
// RunTempFolder() (runfolders.h).
QString GetTempFolder();

// The program's settings file of this user, "<program>.INI" in the folder where the desktop
// keeps a user's settings (<generic config>/Mossbridge/), never beside the program.
QString ProgramIniFile();
// The installation's settings, "<program>.INI" beside the program, when there is one: read
// under the user's file (a key the user's file lacks comes from here), never written.
QString ProgramIniDefaultsFile();
// The program's settings: the user's file over the installation's, with a failure to save
// them said once (settings::ReportWriteFailure).
settings::IniFile ProgramIni();

// The whole file as UTF-8 text. Throws std::runtime_error with the file-system error.
QString LoadTextFile(const QString &fileName);

// The path of base/parts[0]/parts[1]/... as it exists on disk, each part matched without
// regard to letter case (folders written by the file synchronisation as "Shared" and by
// hand as "SHARED" are the same folder to the user). When several spellings exist at one
// level, the one under which the rest of the path exists wins. Parts not found keep the
// spelling given, so the result names where the path would be.
QString FindPathNoCase(const QString &base, const QStringList &parts);

enum class CopyOutcome
{
    Copied,
    SameFolder // source and target are one folder (by their canonical paths): nothing done
};

// Creates the target (with missing parents), copies every file of the source into it
// (overwriting) and every sub-folder whose name does not begin with "." the same way.
// Linked sub-folders are not entered. A file is replaced only once its copy is complete, and
// a target file that is the source file itself is left alone: a copy never deletes a source.
// Copying a folder onto itself does nothing (SameFolder); a target inside the source is
// refused. Throws std::runtime_error on the first failure.
CopyOutcome CopyFolder(const QString &source, const QString &target);

// The canonical form of a path that need not exist yet: its deepest existing folder resolved
// (links included), the rest appended.
QString CanonicalPath(const QString &path);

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
