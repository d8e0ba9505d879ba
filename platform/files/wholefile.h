#pragma once

// Files written whole or not at all: the content goes to a temporary file beside the target,
// is flushed and checked, synced and then renamed over the target. On any failure the
// temporary file goes and the target stays as it was; the error carries the system's reason.

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

namespace files {

// Writes the content into the open temporary file. False when it could not: its own reason in
// *reason, or none and the file's error is taken.
using ContentWriter = std::function<bool(QIODevice &file, QString *reason)>;

// Writes fileName whole through write. False with the reason (the system's error text, such as
// "No space left on device") in *error; the folder must exist.
bool WriteWholeFile(const QString &fileName, const ContentWriter &write, QString *error = nullptr);

// Writes the bytes as the whole file.
bool WriteWholeFile(const QString &fileName, const QByteArray &bytes, QString *error = nullptr);

// Copies source over target whole: a failed copy (a source that cannot be read, a full disk)
// leaves target as it was. False with the reason in *error.
bool CopyWholeFile(const QString &source, const QString &target, QString *error = nullptr);

} // namespace files
