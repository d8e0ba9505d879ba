#include "platform/files/wholefile.h"

#include <QFile>
#include <QSaveFile>

namespace files {
namespace {

// The file's own error text; none when the file has no error (its text is then "Unknown
// error", which tells the user nothing).
QString reasonOf(const QSaveFile &file)
{
    return file.error() == QFileDevice::NoError ? QString() : file.errorString();
}

} // namespace

bool WriteWholeFile(const QString &fileName, const ContentWriter &write, QString *error)
{
    // The temporary file goes with `file` unless it was committed.
    QSaveFile file(fileName);
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason.trimmed().isEmpty() ? QStringLiteral("the file could not be written")
                                                : reason.trimmed();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(reasonOf(file));
    QString own;
    if (!write(file, &own))
        return fail(own.isEmpty() ? reasonOf(file) : own);
    // The last buffered bytes reach the disk only here: QSaveFile::commit() would flush them
    // without looking at the result and put an empty or short file in place of the old one.
    if (file.error() != QFileDevice::NoError || !file.flush())
        return fail(reasonOf(file));
    // Syncs the temporary file to the disk and renames it over the target.
    if (!file.commit())
        return fail(reasonOf(file));
    return true;
}

bool WriteWholeFile(const QString &fileName, const QByteArray &bytes, QString *error)
{
    return WriteWholeFile(
        fileName,
        [&bytes](QIODevice &file, QString *) { return file.write(bytes) == bytes.size(); }, error);
}

bool CopyWholeFile(const QString &source, const QString &target, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    return WriteWholeFile(
        target,
        [&in](QIODevice &out, QString *reason) {
            char buffer[64 * 1024];
            for (;;) {
                const qint64 n = in.read(buffer, sizeof buffer);
                if (n < 0) {
                    *reason = in.errorString();
                    return false;
                }
                if (n == 0)
                    return true;
                if (out.write(buffer, n) != n)
                    return false;
            }
        },
        error);
}

} // namespace files
