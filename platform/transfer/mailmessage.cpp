/*
 * Builds RFC 5322 mail with GMime and extracts bare envelope addresses. parseAddresses is the one
 * gate for address entries: it splits each entry, takes only mailboxes with text on both sides of
 * '@', and gathers them in one list. addAddresses appends that list to a message header, and
 * envelopeAddresses flattens it to strings. composeMime sets the headers, a Message-ID from the
 * sender's domain, and a text part or a multipart/mixed with attachment parts, then encodes to 7
 * bits and writes CRLF lines. GMime is initialised before use, in composeMime directly and in
 * parseAddresses for address work.
 */
#include "platform/transfer/mailmessage.h"

#include "platform/transfer/transfererror.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <gmime/gmime.h>

#include <mutex>

namespace transfer {

namespace {

void gmimeInit()
{
    // call_once runs g_mime_init a single time per process, even when mail is composed from
    // several threads.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Owns a GObject reference.
template <typename T> struct GRef
{
    T *p = nullptr;
    // Takes over a reference the caller already holds without adding one; copying is deleted so
    // each reference is released exactly once.
    explicit GRef(T *object) : p(object) {}
    ~GRef()
    {
        if (p)
            g_object_unref(p);
    }
    GRef(const GRef &) = delete;
    GRef &operator=(const GRef &) = delete;
    T *get() const { return p; }
};

// Parses address entries; every entry must yield at least one mailbox.
GRef<InternetAddressList> parseAddresses(const QStringList &entries)
{
    gmimeInit();
    GRef<InternetAddressList> all(internet_address_list_new());
    for (const QString &entry : entries) {
        // Blank entries are skipped, so {""} yields an empty list rather than an error; sendRaw
        // then reports a missing sender or recipient.
        if (entry.trimmed().isEmpty())
            continue;
        const QByteArray utf8 = entry.toUtf8();
        if (utf8.contains('\r') || utf8.contains('\n'))
            throw Error(QStringLiteral("\"%1\" is not a valid mail address.").arg(entry.trimmed()));
        // One entry may expand to several mailboxes: "a@x, Bob <b@y>" gives two.
        GRef<InternetAddressList> parsed(internet_address_list_parse(nullptr, utf8.constData()));
        if (!parsed.get() || internet_address_list_length(parsed.get()) == 0)
            throw Error(QStringLiteral("\"%1\" is not a valid mail address.").arg(entry.trimmed()));
        for (int i = 0; i < internet_address_list_length(parsed.get()); ++i) {
            InternetAddress *a = internet_address_list_get_address(parsed.get(), i);
            if (!INTERNET_ADDRESS_IS_MAILBOX(a)) // a group ("team: a@x, b@y;") has no one address
                throw Error(
                    QStringLiteral("\"%1\" is not a valid mail address.").arg(entry.trimmed()));
            const QString addr =
                QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
            // "bob", "@x" and "bob@" are refused here; "a@b@c" passes this check.
            if (!addr.contains(u'@') || addr.startsWith(u'@') || addr.endsWith(u'@'))
                throw Error(
                    QStringLiteral("\"%1\" is not a valid mail address.").arg(entry.trimmed()));
            internet_address_list_add(all.get(), a);
        }
    }
    // `all` drops its reference on return, so one extra reference is taken for the returned GRef,
    // leaving the caller exactly one.
    return GRef<InternetAddressList>(static_cast<InternetAddressList *>(g_object_ref(all.get())));
}

void addAddresses(GMimeMessage *message, GMimeAddressType type, const QStringList &entries)
{
    GRef<InternetAddressList> list = parseAddresses(entries);
    // The parsed mailboxes are appended to the message's own list for that header; the local list
    // is released when the function returns.
    internet_address_list_append(g_mime_message_get_addresses(message, type), list.get());
}

GMimeObject *textPart(const QString &body)
{
    GMimeTextPart *text = g_mime_text_part_new_with_subtype("plain");
    // The text is handed over as UTF-8; its transfer encoding is chosen later by the 7-bit encode
    // in composeMime.
    g_mime_text_part_set_text(text, body.toUtf8().constData());
    return GMIME_OBJECT(text);
}

GMimeObject *attachmentPart(const MailAttachment &a)
{
    QString type = a.mimeType;
    // The guess uses both name and content; when nothing matches, QMimeDatabase falls back to
    // application/octet-stream.
    if (type.isEmpty())
        type = QMimeDatabase().mimeTypeForFileNameAndData(a.fileName, a.data).name();
    // "text/plain" splits into "text" and "plain"; a type without a slash gives an empty minor
    // part.
    const QByteArray major = type.section(u'/', 0, 0).toUtf8();
    const QByteArray minor = type.section(u'/', 1).toUtf8();
    GMimePart *part = g_mime_part_new_with_type(major.constData(), minor.constData());
    GRef<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(a.data.constData(), size_t(a.data.size())));
    GRef<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.get());
    // Base64 is forced whatever the content, so binary data passes 7-bit relays unchanged.
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_object_set_disposition(GMIME_OBJECT(part), GMIME_DISPOSITION_ATTACHMENT);
    // A file name may hold line breaks and other control characters (a Linux file name can),
    // which would start header lines of their own.
    QString name = QFileInfo(a.fileName).fileName();
    // Each control character becomes '_': "a\nb.txt" is sent as "a_b.txt".
    for (QChar &c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'_';
    }
    g_mime_part_set_filename(part, name.toUtf8().constData());
    return GMIME_OBJECT(part);
}

} // namespace

// The whole file is read into memory; mimeType stays empty so attachmentPart guesses it when the
// mail is composed.
MailAttachment MailAttachment::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("Cannot read the attachment \"%1\": %2").arg(path, file.errorString()));
    MailAttachment a;
    a.fileName = QFileInfo(path).fileName();
    a.data = file.readAll();
    return a;
}

QStringList envelopeAddresses(const QStringList &entries)
{
    GRef<InternetAddressList> list = parseAddresses(entries);
    QStringList out;
    for (int i = 0; i < internet_address_list_length(list.get()); ++i) {
        InternetAddress *a = internet_address_list_get_address(list.get(), i);
        const QString addr =
            QString::fromUtf8(internet_address_mailbox_get_idn_addr(INTERNET_ADDRESS_MAILBOX(a)));
        // Angle brackets and blanks would change the SMTP command the address goes into.
        for (const QChar c : addr) {
            if (c == u'<' || c == u'>' || c.isSpace() || c.unicode() < 0x20)
                throw Error(QStringLiteral("\"%1\" is not a valid mail address.").arg(addr));
        }
        out.append(addr);
    }
    return out;
}

QByteArray composeMime(const MailMessage &m)
{
    gmimeInit();
    GRef<GMimeMessage> message(g_mime_message_new(TRUE));
    addAddresses(message.get(), GMIME_ADDRESS_TYPE_FROM, {m.sender});
    addAddresses(message.get(), GMIME_ADDRESS_TYPE_TO, m.to);
    // Bcc is never put in a header; those addresses reach only the envelope built in
    // SmtpClient::send.
    addAddresses(message.get(), GMIME_ADDRESS_TYPE_CC, m.cc);
    // The subject is passed with its charset, so non-ASCII text becomes an encoded header word.
    g_mime_message_set_subject(message.get(), m.subject.toUtf8().constData(), "utf-8");

    GDateTime *now = g_date_time_new_now_local();
    g_mime_message_set_date(message.get(), now);
    g_date_time_unref(now);

    const QStringList from = envelopeAddresses({m.sender});
    const QByteArray domain = from.value(0).section(u'@', 1).toUtf8();
    char *id =
        g_mime_utils_generate_message_id(domain.isEmpty() ? "localhost" : domain.constData());
    g_mime_message_set_message_id(message.get(), id);
    g_free(id);

    // Without attachments the text part is the whole body, with no multipart wrapper.
    if (m.attachments.isEmpty()) {
        GRef<GMimeObject> text(textPart(m.body));
        g_mime_message_set_mime_part(message.get(), text.get());
    } else {
        GRef<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        GRef<GMimeObject> text(textPart(m.body));
        // The text is always the first part, ahead of every attachment.
        g_mime_multipart_add(mixed.get(), text.get());
        for (const MailAttachment &a : m.attachments) {
            GRef<GMimeObject> part(attachmentPart(a));
            g_mime_multipart_add(mixed.get(), part.get());
        }
        g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
    }

    // 7-bit clean for any relay: non-ASCII text becomes quoted-printable.
    g_mime_object_encode(GMIME_OBJECT(message.get()), GMIME_ENCODING_CONSTRAINT_7BIT);

    GMimeFormatOptions *options = g_mime_format_options_clone(nullptr);
    // DOS newline format writes CRLF line ends, as SMTP requires.
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    GRef<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), options, out.get());
    g_mime_format_options_free(options);

    // The byte array belongs to the memory stream, so its bytes are copied into the QByteArray
    // before `out` releases the stream.
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return QByteArray(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
}

} // namespace transfer
