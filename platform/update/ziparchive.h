#pragma once

// Unpacking update pieces that arrive as zip archives.

#include <QString>
#include <QStringList>

namespace update {

// True when the file begins with the zip local-file-header signature "PK\3\4".
bool IsZipArchive(const QString &fileName);

// Writes the archive's first file entry to target (whatever its name in the archive).
// Throws update::Error.
void UnpackFirstEntry(const QString &zipFile, const QString &target);

// Writes every file entry into folder under its base name (folders stored in the archive
// are not made again; "." and ".." names are refused). Returns the files written.
// Throws update::Error.
QStringList UnpackAllEntries(const QString &zipFile, const QString &folder);

} // namespace update
