#pragma once

// What a drag from another program carries, read from its MIME data: a picture, and mail
// items (message data, dragged mail files, or the names of a file-group descriptor).

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>

namespace shell {

// MIME types of the descriptor that names the items dragged out of a mail client on Windows.
extern const QString FileGroupDescriptorW;
extern const QString FileGroupDescriptorA;
extern const QString MessageRfc822;

// The drag offers a picture: image data, data of an image/ type, or an image file.
bool hasDropImage(const QMimeData *data);
// The picture, in that order of preference; a null image when none could be read.
QImage readDropImage(const QMimeData *data);

// One dragged mail item: the name it is dragged by, and its message text when the drag
// carries it (a dragged mail file, or message data); empty for an item known only by name.
struct DroppedMailItem
{
    QString name;
    QByteArray message;
};

// The drag offers mail items: a file-group descriptor, message data, or mail files
// (".eml", ".msg") among its local files.
bool hasDropMailItems(const QMimeData *data);
// The items: the descriptor's names, else the message data and the mail files.
QList<DroppedMailItem> readDropMailItems(const QMimeData *data);

// The item names of a file-group descriptor, read field by field: the count, then one
// record per item whose last field is the name (`wide`: UTF-16 names). A descriptor that
// is too short for its count gives the names of its whole records.
QStringList fileGroupDescriptorNames(const QByteArray &descriptor, bool wide);

} // namespace shell
