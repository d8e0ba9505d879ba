// Reading dragged data: pictures, mail items and file-group descriptors; names from outside
// made safe, files written without following links, dropped attachments saved by position.

#include "platform/shell/dropdata.h"
#include "platform/shell/dropfiles.h"
#include "platform/shell/droppedmail.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace shell;

namespace {

// A missing or unreadable file reads as empty, so checks on files that should not exist fail by
// content.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A fatal assertion here returns only from this helper. The calling test goes on unless a later
// fatal check stops it.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Encodes into the returned array through a QBuffer. A failed save leaves the array empty.
QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage redImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

// A file-group descriptor with one record per name; the numeric fields hold printable bytes
// so that names can only come from the name fields.
QByteArray descriptor(const QStringList &names, bool wide, quint32 count)
{
    // Each record is 72 filler bytes followed by a zero-padded name field of 260 bytes, or 520 for
    // wide names at two bytes per UTF-16 unit. The leading count is 4 bytes little-endian and may
    // differ from the number of records appended. For example, two narrow names give 4 + 2 × 332 =
    // 668 bytes.
    const int nameBytes = wide ? 520 : 260;
    QByteArray out(4, '\0');
    qToLittleEndian<quint32>(count, out.data());
    for (const QString &name : names) {
        QByteArray record(72, 'A');
        QByteArray field(nameBytes, '\0');
        if (wide) {
            for (int i = 0; i < name.size(); ++i)
                qToLittleEndian<quint16>(name.at(i).unicode(), field.data() + 2 * i);
        } else {
            // Narrow names use the local 8-bit encoding. They are copied without a terminator, and
            // the zero padding ends them.
            const QByteArray local = name.toLocal8Bit();
            std::copy(local.begin(), local.end(), field.begin());
        }
        out += record + field;
    }
    return out;
}

// A message with a subject and attachments (file name, content) in base64.
QByteArray message(const QByteArray &subject, const QList<QPair<QByteArray, QByteArray>> &files)
{
    QByteArray text = "From: a@example.org\r\nTo: b@example.org\r\nSubject: " + subject +
                      "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n"
                      "\r\n--XX\r\nContent-Type: text/plain\r\n\r\nSee attached.\r\n";
    // Each attachment follows one plain-text part as a base64 part under boundary XX, with CRLF
    // line ends throughout.
    for (const auto &file : files)
        text += "--XX\r\nContent-Type: application/octet-stream\r\n"
                "Content-Disposition: attachment; filename=\"" +
                file.first + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                file.second.toBase64() + "\r\n";
    return text + "--XX--\r\n";
}

} // namespace

TEST(DropData, FileGroupDescriptorNamesFieldByField)
{
    // The count is only an upper bound. Declaring 9 with two records still gives both names.
    // Cutting one byte leaves the second record partial, so only the first is read. Three bytes,
    // shorter than the count field, give no names.
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        const QStringList names{QStringLiteral("invoice 12.pdf"), QStringLiteral("photo.jpg")};
        EXPECT_EQ(fileGroupDescriptorNames(descriptor(names, wide, 2), wide), names);
        // A count beyond the records present reads only the whole records.
        EXPECT_EQ(fileGroupDescriptorNames(descriptor(names, wide, 9), wide), names);
        EXPECT_EQ(fileGroupDescriptorNames(descriptor(names, wide, 9).chopped(1), wide),
                  QStringList{names.first()});
        EXPECT_TRUE(fileGroupDescriptorNames(QByteArray(3, '\1'), wide).isEmpty());
    }
    // Accented characters survive the wide, UTF-16 form.
    const QStringList accented{QStringLiteral("Schäden Übersicht.msg")};
    EXPECT_EQ(fileGroupDescriptorNames(descriptor(accented, true, 1), true), accented);
}

TEST(DropData, MailItemsFromDescriptorMessageAndFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray eml = message("Claim 4411", {});
    writeBytes(dir.filePath(QStringLiteral("claim.eml")), eml);
    writeBytes(dir.filePath(QStringLiteral("OLD.MSG")), "binary");
    writeBytes(dir.filePath(QStringLiteral("notes.txt")), "text");

    QMimeData files;
    // Only existing files with a mail extension, in any case, become items, in URL order.
    // notes.txt and the absent missing.eml are skipped, and each item carries its file's bytes.
    files.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("claim.eml"))),
                   QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes.txt"))),
                   QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.eml"))),
                   QUrl::fromLocalFile(dir.filePath(QStringLiteral("OLD.MSG")))});
    ASSERT_TRUE(hasDropMailItems(&files));
    const QList<DroppedMailItem> items = readDropMailItems(&files);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].name, QStringLiteral("claim.eml"));
    EXPECT_EQ(items[0].message, eml);
    EXPECT_EQ(items[1].name, QStringLiteral("OLD.MSG"));

    // Files from the file manager that are no mail are not mail items.
    QMimeData plain;
    plain.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes.txt")))});
    EXPECT_FALSE(hasDropMailItems(&plain));
    EXPECT_TRUE(readDropMailItems(&plain).isEmpty());

    // Message data is named by its decoded subject; slashes make no folders.
    const QList<QPair<QByteArray, QString>> subjects{
        {"=?UTF-8?B?U2Now6RkZW4gMTI=?=", QStringLiteral("Schäden 12.eml")},
        {"Re: ../../etc/passwd", QStringLiteral("Re .._.._etc_passwd.eml")},
        {"", QStringLiteral("message.eml")}};
    // "Re: ../../etc/passwd" loses its colon and has its slashes turned into underscores. An empty
    // subject falls back to "message.eml".
    for (const auto &[subject, name] : subjects) {
        QMimeData data;
        data.setData(MessageRfc822, message(subject, {}));
        const QList<DroppedMailItem> one = readDropMailItems(&data);
        ASSERT_EQ(one.size(), 1);
        EXPECT_EQ(one[0].name, name);
    }

    // A descriptor names the items; its contents are not carried.
    QMimeData described;
    // When a descriptor is offered, it supplies the names, and the item's message stays empty even
    // though message data is offered too.
    described.setData(FileGroupDescriptorW, descriptor({QStringLiteral("a.pdf")}, true, 1));
    described.setData(MessageRfc822, eml);
    const QList<DroppedMailItem> named = readDropMailItems(&described);
    ASSERT_EQ(named.size(), 1);
    EXPECT_EQ(named[0].name, QStringLiteral("a.pdf"));
    EXPECT_TRUE(named[0].message.isEmpty());
}

TEST(DropData, PicturesFromDataAndFiles)
{
    QMimeData qtImage;
    // Qt's own image data is one source. Encoded PNG bytes and a file URL whose extension matches
    // in any case are others.
    qtImage.setImageData(redImage(5, 4));
    EXPECT_TRUE(hasDropImage(&qtImage));
    EXPECT_EQ(readDropImage(&qtImage).size(), QSize(5, 4));

    QMimeData png;
    png.setData(QStringLiteral("image/png"), pngOf(redImage(7, 3)));
    EXPECT_TRUE(hasDropImage(&png));
    const QImage read = readDropImage(&png);
    EXPECT_EQ(read.size(), QSize(7, 3));
    EXPECT_EQ(read.pixelColor(2, 2), QColor(Qt::red));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("car.PNG"));
    writeBytes(path, pngOf(redImage(9, 9)));
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(path)});
    EXPECT_TRUE(hasDropImage(&file));
    EXPECT_EQ(readDropImage(&file).size(), QSize(9, 9));

    // Offered but unreadable: a picture is announced, none comes.
    QMimeData broken;
    broken.setData(QStringLiteral("image/png"), "not a picture");
    // hasDropImage looks only at what is offered, so bytes that fail to decode still count.
    // readDropImage then gives a null image.
    EXPECT_TRUE(hasDropImage(&broken));
    EXPECT_TRUE(readDropImage(&broken).isNull());

    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_FALSE(hasDropImage(&text));
    // A null pointer is accepted and answers false.
    EXPECT_FALSE(hasDropImage(nullptr));
}

TEST(DropFiles, SafeFileNames)
{
    // Only the last path part is kept, whichever slash separates the parts. The characters <>|?*"
    // and ":" and control characters are removed, and leading and trailing blanks and dots are
    // trimmed. A name left empty becomes "item".
    const QList<QPair<QString, QString>> cases{
        {QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("..\\..\\Windows\\win.ini"), QStringLiteral("win.ini")},
        {QStringLiteral("C:evil.pdf"), QStringLiteral("Cevil.pdf")},
        {QStringLiteral(".."), QStringLiteral("item")},
        {QStringLiteral(""), QStringLiteral("item")},
        {QStringLiteral("  .hidden  "), QStringLiteral("hidden")},
        {QStringLiteral("a<b>c|d?e*f\"g.txt"), QStringLiteral("abcdefg.txt")},
        {QStringLiteral("line\nbreak\x01.pdf"), QStringLiteral("linebreak.pdf")},
        {QStringLiteral("trailing. . "), QStringLiteral("trailing")},
        {QStringLiteral("dir/"), QStringLiteral("item")},
    };
    for (const auto &[given, wanted] : cases)
        EXPECT_EQ(safeFileName(given), wanted) << given.toStdString();
    // A 204-character name is cut to 120 characters, and the extension stays at its end.
    const QString longName = QString(200, QLatin1Char('x')) + QStringLiteral(".pdf");
    const QString cut = safeFileName(longName);
    EXPECT_EQ(cut.size(), 120);
    EXPECT_TRUE(cut.endsWith(QStringLiteral(".pdf")));
}

TEST(DropFiles, SafeExtensions)
{
    // The extension runs from the last dot, keeping its dot and case. It comes back empty when
    // nothing follows the dot, or when it holds a slash, a blank or a non-ASCII letter. An
    // eleven-letter one is refused too.
    const QList<QPair<QString, QString>> cases{
        {QStringLiteral("a.pdf"), QStringLiteral(".pdf")},
        {QStringLiteral("a.tar.GZ"), QStringLiteral(".GZ")},
        {QStringLiteral("noextension"), QString()},
        {QStringLiteral("a."), QString()},
        {QStringLiteral("a.p/df"), QString()},
        {QStringLiteral("a.pdf/../../x"), QString()},
        {QStringLiteral("a.verylongext"), QString()},
        {QStringLiteral("a.pd f"), QString()},
        {QStringLiteral("a.pdé"), QString()},
    };
    for (const auto &[given, wanted] : cases)
        EXPECT_EQ(safeExtension(given), wanted) << given.toStdString();
}

TEST(DropFiles, WritesOnlyPlainFilesInTheFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("IMGDrop"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QString error;

    // An existing plain file of the same name is replaced.
    ASSERT_TRUE(writeFileInFolder(folder, QStringLiteral("1.pdf"), "one", &error));
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/1.pdf")), "one");
    // A file of the name is replaced.
    ASSERT_TRUE(writeFileInFolder(folder, QStringLiteral("1.pdf"), "again", &error));
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/1.pdf")), "again");

    // Names that leave the folder, or are empty, return false and create nothing outside.
    EXPECT_FALSE(writeFileInFolder(folder, QStringLiteral("../out.pdf"), "x", &error));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.pdf"))));
    EXPECT_FALSE(writeFileInFolder(folder, QString(), "x", &error));

    // A link in the folder is not written through.
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    writeBytes(victim, "keep");
    ASSERT_TRUE(QFile::link(victim, folder + QStringLiteral("/2.pdf")));
    // The link is refused, and the file it points to keeps its bytes.
    EXPECT_FALSE(writeFileInFolder(folder, QStringLiteral("2.pdf"), "x", &error));
    EXPECT_EQ(fileBytes(victim), "keep");
    // Nor is a dangling one, nor a folder of the name.
    ASSERT_TRUE(
        QFile::link(dir.filePath(QStringLiteral("nothing")), folder + QStringLiteral("/3.pdf")));
    EXPECT_FALSE(writeFileInFolder(folder, QStringLiteral("3.pdf"), "x", &error));
    // The refused write must not create the dangling link's target.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nothing"))));
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("4.pdf")));
    EXPECT_FALSE(writeFileInFolder(folder, QStringLiteral("4.pdf"), "x", &error));

    // The folder itself must not be a link or missing.
    const QString linked = dir.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(dir.path(), linked));
    // A target folder that is itself a link is refused, so nothing appears in the folder it points
    // to.
    EXPECT_FALSE(writeFileInFolder(linked, QStringLiteral("5.pdf"), "x", &error));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("5.pdf"))));
    EXPECT_FALSE(writeFileInFolder(dir.filePath(QStringLiteral("absent")), QStringLiteral("6.pdf"),
                                   "x", &error));
}

TEST(DroppedMail, AttachmentsSavedByPosition)
{
    const QByteArray first = message("Claim 1", {{"Estimate.PDF", "%PDF-1.4 estimate"},
                                                 {"notes.txt", "not dragged"},
                                                 {"../../../evil.pdf", "evil"}});
    const QByteArray second = message("Claim 2", {{"photo.jpg", "jpeg bytes"}});
    // Attachments come back in message order, with their names and decoded bytes. Text that is not
    // a message gives none.
    const QList<MailAttachment> attachments = mailAttachments(first);
    ASSERT_EQ(attachments.size(), 3);
    EXPECT_EQ(attachments[0].fileName, QStringLiteral("Estimate.PDF"));
    EXPECT_EQ(attachments[0].data, "%PDF-1.4 estimate");
    EXPECT_EQ(mailSubject(second), QStringLiteral("Claim 2"));
    EXPECT_TRUE(mailAttachments("no message at all").isEmpty());

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("IMGDrop"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A file of the third name is a link to a file outside: it stays untouched.
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    writeBytes(victim, "keep");
    ASSERT_TRUE(QFile::link(victim, folder + QStringLiteral("/3.pdf")));

    // Dragged names are matched case-insensitively against the attachments of all messages in
    // turn, and each gets its position across them all: Estimate.PDF is 1, notes.txt 2, evil.pdf 3
    // and photo.jpg 4. A file is named by its position plus the attachment's own extension, so
    // only dragged names give files. Position 3 hits the link and is refused.
    const QStringList names{QStringLiteral("estimate.pdf"), QStringLiteral("../../../evil.pdf"),
                            QStringLiteral("PHOTO.JPG")};
    // Only files actually written are returned, so the refused third position is missing from the
    // list.
    const QStringList written = saveMailAttachments({first, second}, names, folder);
    EXPECT_EQ(written,
              QStringList({folder + QStringLiteral("/1.PDF"), folder + QStringLiteral("/4.jpg")}));
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/1.PDF")), "%PDF-1.4 estimate");
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/4.jpg")), "jpeg bytes");
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/2.txt")));
    EXPECT_EQ(fileBytes(victim), "keep");
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("evil.pdf"))));
}
