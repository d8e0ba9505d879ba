#pragma once

// Applies binary patches in the bsdiff 4 format ("BSDIFF40": a control, a difference and an
// extra block, each compressed with bzip2), as the bsdiff tool writes them. The patch is
// applied in this process: no patch program is ever started.

#include <QByteArray>
#include <QString>

namespace update {

// The new file's bytes from the old file's and the patch. Throws update::Error for a
// patch that is malformed or does not fit (no part of it reaches outside the new file).
QByteArray ApplyPatch(const QByteArray &oldBytes, const QByteArray &patch);

// The same from and to files; the new file is written whole or not at all.
void PatchFile(const QString &oldFile, const QString &patchFile, const QString &newFile);

} // namespace update
