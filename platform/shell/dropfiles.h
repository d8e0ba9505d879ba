#pragma once

// Files written from what other programs hand over: names from outside made safe to use as
// one file name in a folder of the program's own, and written without following links.

#include <QByteArray>
#include <QString>

namespace shell {

// A plain file name from a name given by another program: no folder part (either slash),
// no control or reserved characters, no leading dots or trailing blanks and dots, at most
// 120 characters; "item" when nothing is left.
QString safeFileName(const QString &outsideName);

// The extension of a name, with its dot, when it is 1 to 10 ASCII letters and digits;
// otherwise empty.
QString safeExtension(const QString &outsideName);

// Writes `data` as `fileName` in `folder`, replacing a regular file of that name. Refuses
// (false, with the reason) a name with a folder part, a folder that is missing or a link,
// and a target that is a link or not a regular file.
bool writeFileInFolder(const QString &folder, const QString &fileName, const QByteArray &data,
                       QString *error = nullptr);

} // namespace shell
