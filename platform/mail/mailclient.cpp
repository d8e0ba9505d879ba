#include "platform/mail/mailclient.h"

#include "platform/settings/inifile.h"
#include "platform/transfer/transfererror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryFile>

#include <gmime/gmime.h>

Q_LOGGING_CATEGORY(lcMail, "fendrake.mail.client", QtWarningMsg)

namespace mail {

namespace {

// Owns a GObject reference.
template <typename T> struct GRef
{
    T *p = nullptr;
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

// Writes a message with CRLF line ends.
QByteArray writeMessage(GMimeMessage *message)
{
    GMimeFormatOptions *options = g_mime_format_options_clone(nullptr);
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    GRef<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(message), options, out.get());
    g_mime_format_options_free(options);
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return QByteArray(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
}

// The composed message with headers added: the blind copies (drafts only), the unsent mark
// (drafts only) and the receipt request.
QByteArray addHeaders(const QByteArray &mime, const QStringList &bcc, bool draft,
                      const QString &receiptTo)
{
    if (bcc.isEmpty() && !draft && receiptTo.isEmpty())
        return mime;
    GRef<GMimeStream> in(
        g_mime_stream_mem_new_with_buffer(mime.constData(), size_t(mime.size())));
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(in.get()));
    GRef<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message.get())
        throw transfer::Error(QStringLiteral("The mail could not be composed."));
    InternetAddressList *list = g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_BCC);
    for (const QString &entry : bcc) {
        GRef<InternetAddressList> parsed(
            internet_address_list_parse(nullptr, entry.toUtf8().constData()));
        if (parsed.get())
            internet_address_list_append(list, parsed.get());
    }
    if (draft)
        g_mime_object_set_header(GMIME_OBJECT(message.get()), "X-Unsent", "1", nullptr);
    if (!receiptTo.isEmpty())
        g_mime_object_set_header(GMIME_OBJECT(message.get()), "Disposition-Notification-To",
                                 receiptTo.toUtf8().constData(), nullptr);
    return writeMessage(message.get());
}

// Where a relay's failure belongs: a refused login has its own code.
Result relayFailure(const transfer::Error &e)
{
    const int code = e.serverReply().startsWith(QLatin1String("535")) ? LoginFailure : Failure;
    return Result::failed(code, e.message());
}

} // namespace

bool startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

Resolved resolveRecipient(const QString &line)
{
    QString entry = line.trimmed();
    const qsizetype open = entry.indexOf(QLatin1Char('['));
    const qsizetype close = entry.indexOf(QLatin1Char(']'));
    if (open >= 0 && close >= 0) {
        // The later one first, so that the earlier index stays right.
        entry.remove(qMax(open, close), 1);
        entry.remove(qMin(open, close), 1);
        entry = entry.trimmed();
    }
    if (entry.isEmpty())
        return {UnknownRecipient, {}};
    try {
        const QStringList addresses = transfer::envelopeAddresses({entry});
        if (addresses.size() != 1)
            return {addresses.isEmpty() ? UnknownRecipient : AmbiguousRecipient, {}};
    } catch (const transfer::Error &) {
        return {UnknownRecipient, {}};
    }
    return {Success, entry};
}

Client::Client(Settings settings) : m_settings(std::move(settings)) {}

Result Client::readAttachments(const Message &message, transfer::MailMessage &out) const
{
    for (const Attachment &a : message.attachments) {
        const QFileInfo info(a.path);
        if (a.path.isEmpty() || !info.exists() || info.isDir())
            return Result::failed(AttachmentNotFound, a.path);
        QFile file(a.path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcMail) << "attachment cannot be read:" << a.path << file.errorString();
            return Result::failed(AttachmentOpenFailure, a.path);
        }
        transfer::MailAttachment part;
        part.fileName = a.shownName.isEmpty() ? info.fileName() : a.shownName;
        part.data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return Result::failed(AttachmentOpenFailure, a.path);
        out.attachments.append(part);
    }
    return {};
}

Result Client::send(const Message &message, bool showDialog)
{
    transfer::MailMessage mime;
    mime.to = message.to;
    mime.cc = message.cc;
    mime.bcc = message.bcc;
    mime.subject = message.subject;
    mime.body = message.body;
    if (Result r = readAttachments(message, mime); !r.ok())
        return r;
    const bool noRecipient = message.to.isEmpty() && message.cc.isEmpty() && message.bcc.isEmpty();
    try {
        if (showDialog || noRecipient)
            return openDraft(mime, message.bcc, message.receipt);
        return sendThroughRelay(mime, message.receipt);
    } catch (const transfer::Cancelled &) {
        return Result::failed(UserAbort);
    } catch (const transfer::Error &e) {
        qCWarning(lcMail) << "mail failed:" << e.message();
        return relayFailure(e);
    }
}

Result Client::sendThroughRelay(const transfer::MailMessage &mime, bool receipt)
{
    if (m_settings.sender.trimmed().isEmpty())
        return Result::failed(
            LoginFailure,
            QStringLiteral("No sender is set for mails sent without the mail client "
                           "(\"From\" in the [SMTP] section of the program's settings)."));
    transfer::MailMessage m = mime;
    m.sender = m_settings.sender;
    m.bcc.clear(); // the relay's envelope gets them; the message never shows them
    const QStringList recipients = transfer::envelopeAddresses(mime.to + mime.cc + mime.bcc);
    const QByteArray data =
        addHeaders(transfer::composeMime(m), {}, false, receipt ? m_settings.sender : QString());
    transfer::SmtpClient client(m_settings.smtp);
    client.sendRaw(m_settings.sender, recipients, data);
    return {};
}

Result Client::openDraft(const transfer::MailMessage &mime, const QStringList &bcc, bool receipt)
{
    if (m_settings.draftFolder.isEmpty() || !QFileInfo(m_settings.draftFolder).isDir())
        return Result::failed(Failure,
                              QStringLiteral("The folder for the mail is not available."));
    // The blind copies stay in a Bcc header of the draft: the desktop's client sends to
    // them and leaves the header out of what it sends.
    const QByteArray data = addHeaders(transfer::composeMime(mime), bcc, true,
                                       receipt ? m_settings.sender : QString());
    // A fresh name in the program's own folder, readable by this user only.
    QTemporaryFile file(QDir(m_settings.draftFolder).filePath(QStringLiteral("Mail-XXXXXX.eml")));
    file.setAutoRemove(false);
    if (!file.open() || file.write(data) != data.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.remove();
        return Result::failed(Failure, reason);
    }
    const QString path = QFileInfo(file.fileName()).absoluteFilePath();
    file.close();
    const Opener &open = m_settings.opener ? m_settings.opener : Opener(startDetached);
    if (!open(m_settings.openProgram, {path})) {
        qCWarning(lcMail) << "the desktop's mail client could not be started with" << path;
        return Result{Failure,
                      errorText(Failure, QStringLiteral("The desktop's mail client could not be "
                                                        "started for \"%1\".")
                                             .arg(path)),
                      path};
    }
    Result r;
    r.draftFile = path;
    return r;
}

Client::Settings settingsFromIni(const settings::IniFile &ini)
{
    const QString section = QStringLiteral("SMTP");
    Client::Settings s;
    s.smtp.host = ini.ReadString(section, QStringLiteral("Host"), QStringLiteral("localhost"));
    s.smtp.port = ini.ReadInteger(section, QStringLiteral("Port"), 25);
    const QString tls = ini.ReadString(section, QStringLiteral("Tls"), QStringLiteral("Required"));
    if (tls.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0)
        s.smtp.tls = transfer::SmtpClient::Tls::None;
    else if (tls.compare(QLatin1String("Optional"), Qt::CaseInsensitive) == 0)
        s.smtp.tls = transfer::SmtpClient::Tls::Optional;
    else if (tls.compare(QLatin1String("Implicit"), Qt::CaseInsensitive) == 0)
        s.smtp.tls = transfer::SmtpClient::Tls::Implicit;
    else
        s.smtp.tls = transfer::SmtpClient::Tls::Required;
    s.smtp.caFile = ini.ReadString(section, QStringLiteral("CAFile"));
    s.smtp.user = ini.ReadString(section, QStringLiteral("User"));
    s.smtp.timeoutMs = ini.ReadInteger(section, QStringLiteral("TimeoutSeconds"), 60) * 1000;
    s.sender = ini.ReadString(section, QStringLiteral("From"));
    return s;
}

} // namespace mail
