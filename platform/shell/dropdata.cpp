/*
 * Reads images and mail items out of drag-and-drop data. An image is taken from Qt's image data
 * first, then from any image MIME format, then from dropped local files judged by suffix. Mail
 * comes from a file group descriptor (names only, no contents), from an RFC 822 message named by
 * its subject, or from dropped .eml and .msg files read whole.
 */
#include "platform/shell/dropdata.h"

#include "platform/shell/dropfiles.h"
#include "platform/shell/droppedmail.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <QtEndian>

namespace shell {

const QString FileGroupDescriptorW =
    QStringLiteral("application/x-qt-windows-mime;value=\"FileGroupDescriptorW\"");
const QString FileGroupDescriptorA =
    QStringLiteral("application/x-qt-windows-mime;value=\"FileGroupDescriptor\"");
const QString MessageRfc822 = QStringLiteral("message/rfc822");

namespace {

// A file descriptor: flags, class id, size, point, attributes, three times and the file
// size take 72 bytes before the name field of 260 characters.
constexpr qsizetype DescriptorHead = 72;
constexpr qsizetype NameChars = 260;

bool isImageType(const QString &format)
{
    // The whole format string must equal one of the readable MIME types.
    return QImageReader::supportedMimeTypes().contains(format.toLatin1());
}

QList<QString> localFiles(const QMimeData *data, bool (*wanted)(const QFileInfo &))
{
    QList<QString> files;
    if (!data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (wanted(info))
            files.append(info.absoluteFilePath());
    }
    return files;
}

bool isImageFile(const QFileInfo &info)
{
    // Judged by suffix only, so a file can pass here and still fail to decode in readDropImage.
    return QImageReader::supportedImageFormats().contains(info.suffix().toLower().toLatin1());
}

bool isMailFile(const QFileInfo &info)
{
    const QString suffix = info.suffix().toLower();
    return suffix == QLatin1String("eml") || suffix == QLatin1String("msg");
}

} // namespace

bool hasDropImage(const QMimeData *data)
{
    if (!data)
        return false;
    if (data->hasImage())
        return true;
    const QStringList formats = data->formats();
    for (const QString &format : formats)
        if (isImageType(format))
            return true;
    // True here does not promise a non-null image from readDropImage, because suffix and format
    // checks do not decode anything.
    return !localFiles(data, isImageFile).isEmpty();
}

QImage readDropImage(const QMimeData *data)
{
    if (!data)
        return {};
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull())
            return image;
    }
    const QStringList formats = data->formats();
    for (const QString &format : formats) {
        if (!isImageType(format))
            continue;
        QImage image;
        if (image.loadFromData(data->data(format)))
            return image;
    }
    for (const QString &path : localFiles(data, isImageFile)) {
        // localFiles keeps paths that do not exist or are folders, so each one is checked before
        // reading.
        if (!QFileInfo(path).isFile())
            continue;
        QImageReader reader(path);
        const QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    return {};
}

QStringList fileGroupDescriptorNames(const QByteArray &descriptor, bool wide)
{
    QStringList names;
    if (descriptor.size() < 4)
        return names;
    // One record takes 72 + 260 * 2 = 592 bytes in the wide form and 72 + 260 = 332 in the narrow
    // form.
    const qsizetype record = DescriptorHead + NameChars * (wide ? 2 : 1);
    // The first four bytes hold the item count, little-endian.
    const quint32 count = qFromLittleEndian<quint32>(descriptor.constData());
    const qsizetype whole = (descriptor.size() - 4) / record;
    // The count is capped by the records actually present: a 1000-byte wide descriptor holds (1000
    // - 4) / 592 = 1 record, so a count of 3 yields at most one name.
    const qsizetype items = std::min<qsizetype>(qsizetype(count), whole);
    for (qsizetype i = 0; i < items; ++i) {
        const char *field = descriptor.constData() + 4 + i * record + DescriptorHead;
        QString name;
        if (wide) {
            qsizetype length = 0;
            // A name ends at the first zero unit, or after 260 units when there is none.
            while (length < NameChars && qFromLittleEndian<quint16>(field + 2 * length) != 0)
                ++length;
            QList<char16_t> units(length);
            for (qsizetype k = 0; k < length; ++k)
                units[k] = qFromLittleEndian<quint16>(field + 2 * k);
            name = QString::fromUtf16(units.constData(), length);
        } else {
            // qstrnlen stops at a NUL byte or after 260 bytes, and the bytes are read in the local
            // 8-bit encoding.
            name = QString::fromLocal8Bit(field, qstrnlen(field, NameChars));
        }
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

bool hasDropMailItems(const QMimeData *data)
{
    if (!data)
        return false;
    return data->hasFormat(FileGroupDescriptorW) || data->hasFormat(FileGroupDescriptorA) ||
           data->hasFormat(MessageRfc822) || !localFiles(data, isMailFile).isEmpty();
}

QList<DroppedMailItem> readDropMailItems(const QMimeData *data)
{
    QList<DroppedMailItem> items;
    if (!data)
        return items;
    // The wide descriptor is preferred when both are offered.
    const bool wide = data->hasFormat(FileGroupDescriptorW);
    if (wide || data->hasFormat(FileGroupDescriptorA)) {
        const QStringList names = fileGroupDescriptorNames(
            data->data(wide ? FileGroupDescriptorW : FileGroupDescriptorA), wide);
        for (const QString &name : names)
            items.append({name, {}});
        // Descriptor names are returned alone; RFC 822 data and local files in the same drop are
        // not looked at.
        return items;
    }
    if (data->hasFormat(MessageRfc822)) {
        const QByteArray message = data->data(MessageRfc822);
        const QString subject = mailSubject(message);
        // Named as a mail client names a dragged message: by its subject, whose slashes
        // are no folders.
        QString base = subject;
        base.replace(QLatin1Char('/'), QLatin1Char('_'))
            .replace(QLatin1Char('\\'), QLatin1Char('_'));
        // An empty or blank subject gives "message.eml"; otherwise "Re: a/b" becomes "Re: a_b"
        // before safeFileName is applied.
        base = base.trimmed().isEmpty() ? QStringLiteral("message") : safeFileName(base);
        items.append({base + QStringLiteral(".eml"), message});
    }
    for (const QString &path : localFiles(data, isMailFile)) {
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            continue;
        // Each item is named after the file and holds its whole contents.
        items.append({QFileInfo(path).fileName(), file.readAll()});
    }
    return items;
}

} // namespace shell
