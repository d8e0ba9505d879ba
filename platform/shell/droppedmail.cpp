/*
 * Reads dropped mail text with GMime to get its subject and the parts that carry a file name, and
 * saves chosen attachments into a folder. Each GMime object is held in Owned, whose deleter calls
 * g_object_unref, so streams, parsers and messages are released on leaving scope. GMime is
 * initialised once, on the first parse, through std::call_once. saveMailAttachments numbers the
 * attachments of all messages together and writes each chosen one through writeFileInFolder.
 */
#include "platform/shell/droppedmail.h"

#include "platform/shell/dropfiles.h"

#include <QDir>
#include <QLoggingCategory>

#include <gmime/gmime.h>

#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcDroppedMail, "fendrake.shell.drop", QtWarningMsg)

namespace shell {

namespace {

struct Unref
{
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using Owned = std::unique_ptr<T, Unref>;

Owned<GMimeMessage> parseMessage(const QByteArray &text)
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
    if (text.isEmpty())
        return nullptr;
    Owned<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(text.constData(), size_t(text.size())));
    Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    // A null result, when GMime builds no message, gives callers an empty subject and no
    // attachments.
    return Owned<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

QByteArray decodedContent(GMimePart *part)
{
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (!content)
        return {};
    Owned<GMimeStream> out(g_mime_stream_mem_new());
    // The data wrapper writes the content decoded from its transfer encoding, so a base64
    // attachment comes out as its raw bytes.
    g_mime_data_wrapper_write_to_stream(content, out.get());
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return QByteArray(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
}

// Called by g_mime_message_foreach for each part, with the parent first (unused); containers are
// skipped and only parts with a non-empty file name are kept.
void collectAttachment(GMimeObject *, GMimeObject *object, gpointer list)
{
    if (!GMIME_IS_PART(object))
        return;
    GMimePart *part = GMIME_PART(object);
    const char *name = g_mime_part_get_filename(part);
    if (!name || !*name)
        return;
    static_cast<QList<MailAttachment> *>(list)->append(
        {QString::fromUtf8(name), decodedContent(part)});
}

} // namespace

QString mailSubject(const QByteArray &message)
{
    const Owned<GMimeMessage> parsed = parseMessage(message);
    if (!parsed)
        return {};
    const char *subject = g_mime_message_get_subject(parsed.get());
    return subject ? QString::fromUtf8(subject) : QString();
}

QList<MailAttachment> mailAttachments(const QByteArray &message)
{
    QList<MailAttachment> attachments;
    const Owned<GMimeMessage> parsed = parseMessage(message);
    if (parsed)
        g_mime_message_foreach(parsed.get(), collectAttachment, &attachments);
    return attachments;
}

QStringList saveMailAttachments(const QList<QByteArray> &messages, const QStringList &names,
                                const QString &folder)
{
    QStringList written;
    int position = 0;
    for (const QByteArray &message : messages) {
        for (const MailAttachment &attachment : mailAttachments(message)) {
            // Counts every attachment, chosen or not: after two attachments in the first message,
            // the second message's first attachment is 3.
            ++position;
            if (!names.contains(attachment.fileName, Qt::CaseInsensitive))
                continue;
            // The name the sender gave only lends its extension to the file.
            const QString fileName = QString::number(position) + safeExtension(attachment.fileName);
            QString error;
            if (writeFileInFolder(folder, fileName, attachment.data, &error))
                written.append(QDir(folder).filePath(fileName));
            else
                qCWarning(lcDroppedMail) << "Dropped attachment not saved:" << error;
        }
    }
    return written;
}

} // namespace shell
