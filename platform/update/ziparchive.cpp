/*
 * Unpacks zip pieces with libzip: openZip opens the archive read-only and hands it to a ZipPtr,
 * which discards it on every exit including a throw, and writeEntry streams one entry into its
 * target through files::WriteWholeFile. UnpackFirstEntry stops at the first entry that is not a
 * folder; UnpackAllEntries writes every such entry flat into one folder under its base name.
 */
#include "platform/update/ziparchive.h"

#include "platform/files/wholefile.h"
#include "platform/update/updateerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <memory>

namespace update {

namespace {

struct ZipCloser
{
    void operator()(zip_t *z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

ZipPtr openZip(const QString &fileName)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &err);
    if (!z)
        throw Error(QStringLiteral("\"%1\" is not a readable zip archive.").arg(fileName));
    return ZipPtr(z);
}

bool isFileEntry(zip_t *z, zip_uint64_t index, QString *name)
{
    const char *raw = zip_get_name(z, index, ZIP_FL_ENC_GUESS);
    if (!raw)
        return false;
    *name = QString::fromUtf8(raw);
    // Names ending in a slash or backslash are folder entries, and both callers skip them.
    return !name->endsWith(u'/') && !name->endsWith(u'\\');
}

void writeEntry(zip_t *z, zip_uint64_t index, const QString &target)
{
    // Checked before anything is opened, so the write never goes through an existing link.
    if (QFileInfo(target).isSymLink())
        throw Error(QStringLiteral("\"%1\" is a link; it is not overwritten.").arg(target));
    zip_file_t *f = zip_fopen_index(z, index, 0);
    if (!f)
        throw Error(QStringLiteral("Cannot read an entry of the zip piece for \"%1\".").arg(target));
    QString error;
    const bool written = files::WriteWholeFile(
        target,
        [f](QIODevice &out, QString *reason) {
            char buf[65536];
            zip_int64_t n = 0;
            while ((n = zip_fread(f, buf, sizeof buf)) > 0) {
                if (out.write(buf, n) != n)
                    return false;
            }
            if (n < 0)
                *reason = QStringLiteral("the zip piece is damaged");
            // True only when reading ended cleanly with zip_fread returning 0; a short write or a
            // read error stops the copy.
            return n == 0;
        },
        &error);
    // Closed whether or not the write succeeded, before any throw.
    zip_fclose(f);
    if (!written)
        throw Error(QStringLiteral("Cannot unpack \"%1\": %2").arg(target, error));
}

} // namespace

bool IsZipArchive(const QString &fileName)
{
    QFile f(fileName);
    // Only the first four bytes are checked; a shorter or unreadable file gives false.
    return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("PK\x03\x04", 4);
}

void UnpackFirstEntry(const QString &zipFile, const QString &target)
{
    ZipPtr z = openZip(zipFile);
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    QString name;
    for (zip_int64_t i = 0; i < count; ++i) {
        if (isFileEntry(z.get(), zip_uint64_t(i), &name)) {
            writeEntry(z.get(), zip_uint64_t(i), target);
            return;
        }
    }
    throw Error(QStringLiteral("The zip piece for \"%1\" holds no file.").arg(target));
}

QStringList UnpackAllEntries(const QString &zipFile, const QString &folder)
{
    ZipPtr z = openZip(zipFile);
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    QStringList written;
    QString name;
    for (zip_int64_t i = 0; i < count; ++i) {
        if (!isFileEntry(z.get(), zip_uint64_t(i), &name))
            continue;
        name.replace(u'\\', u'/');
        // Only the last path part is kept, so "bin\tools\a.dll" becomes a.dll inside folder, and a
        // ".." part earlier in the name is dropped with the rest.
        const QString base = name.section(u'/', -1);
        // Refuses the base names that would not name a file inside folder.
        if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
            throw Error(QStringLiteral("The zip piece holds the name \"%1\".").arg(name));
        const QString target = QDir(folder).filePath(base);
        writeEntry(z.get(), zip_uint64_t(i), target);
        written << target;
    }
    return written;
}

} // namespace update
