#pragma once

// Finding layout files (".frf") and their folder by name, without regard to case.

#include <QString>

namespace report {

// The entry of `folder` whose name equals `name` ignoring case: the exact name first, else the
// first match in sorted order. `name` must be a plain file name (no folder part). Returns an
// empty string when nothing matches; throws ReportError for a name with a folder part.
QString findFileCaseInsensitive(const QString &folder, const QString &name);

// Walks `relativePath` ("Shared/Reports") below `base` one folder at a time, matching each
// part without regard to case. Returns the folder's path, or an empty string when missing.
QString findFolderCaseInsensitive(const QString &base, const QString &relativePath);

// The path of the layout file `name` in `folder`; throws ReportError naming the file when it
// does not exist.
QString resolveLayoutFile(const QString &folder, const QString &name);

} // namespace report
