/*
 * Delivers mail over SMTP through one CurlTransfer per call. send() turns to, cc and bcc into
 * envelope recipients and composes the MIME text. sendRaw() then checks the sender and recipients,
 * builds the smtp or smtps address, maps the Tls setting to curl's SSL option, feeds the MIME
 * through Upload and runs the transfer. m_active is set only while perform() runs, so cancel()
 * reaches the live transfer and a second sendRaw() is refused. m_cancelRequested lets an abort
 * after cancel() surface as Cancelled instead of Error.
 */
#include "platform/transfer/smtpclient.h"

#include "platform/transfer/curltransfer.h"
#include "platform/transfer/transfererror.h"

#include <QFile>
#include <QLoggingCategory>
#include <QUrl>

#include <cstring>

Q_LOGGING_CATEGORY(lcSmtp, "fendrake.transfer.smtp", QtWarningMsg)

namespace transfer {

namespace {

// curl's string list, freed with the object.
class CurlList
{
public:
    // curl_slist_append returns the new head, which append stores; the destructor frees the whole
    // list, an empty one included.
    ~CurlList() { curl_slist_free_all(m_list); }
    void append(const QByteArray &item) { m_list = curl_slist_append(m_list, item.constData()); }
    curl_slist *get() const { return m_list; }

private:
    curl_slist *m_list = nullptr;
};

// Hands the message to curl piece by piece.
struct Upload
{
    const QByteArray *data;
    qsizetype offset = 0;

    // For a 10000-byte message and 4096-byte requests the returns are 4096, 4096, 1808, then 0,
    // which tells curl the upload is over.
    static size_t read(char *buffer, size_t size, size_t count, void *self)
    {
        auto *u = static_cast<Upload *>(self);
        const size_t n = std::min(size * count, size_t(u->data->size() - u->offset));
        std::memcpy(buffer, u->data->constData() + u->offset, n);
        u->offset += qsizetype(n);
        return n;
    }
};

} // namespace

SmtpClient::SmtpClient(Settings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{}

SmtpClient::~SmtpClient() = default;

void SmtpClient::cancel()
{
    m_cancelRequested = true;
    if (m_active)
        m_active->cancel();
}

void SmtpClient::send(const MailMessage &message)
{
    QStringList recipients = envelopeAddresses(message.to);
    recipients += envelopeAddresses(message.cc);
    // Bcc addresses join only the envelope; composeMime keeps them out of every header.
    recipients += envelopeAddresses(message.bcc);
    const QByteArray mime = composeMime(message);
    sendRaw(message.sender, recipients, mime);
}

void SmtpClient::sendRaw(const QString &sender, const QStringList &recipientEntries,
                         const QByteArray &mime)
{
    // Catches a call made while perform() runs, such as one from a slot during the event-loop
    // wait.
    if (m_active)
        throw Error(QStringLiteral("A mail is already being sent."));
    if (m_settings.host.isEmpty())
        throw Error(QStringLiteral("No mail server is configured."));
    const QStringList from = envelopeAddresses({sender});
    // A sender entry "a@x, b@y" yields two addresses and is refused; a blank one yields none.
    if (from.size() != 1)
        throw Error(QStringLiteral("The mail needs exactly one sender."));
    const QStringList recipients = envelopeAddresses(recipientEntries);
    if (recipients.isEmpty())
        throw Error(QStringLiteral("The mail has no recipient."));

    CurlTransfer t;
    CURL *c = t.handle();

    QUrl url;
    // Only Implicit uses smtps; the other modes start plain and let CURLOPT_USE_SSL decide on
    // STARTTLS.
    url.setScheme(m_settings.tls == Tls::Implicit ? QStringLiteral("smtps")
                                                  : QStringLiteral("smtp"));
    url.setHost(m_settings.host);
    url.setPort(m_settings.port);
    // The path of an SMTP URL is the name curl sends in EHLO.
    if (!m_settings.clientName.isEmpty())
        url.setPath(u'/' + m_settings.clientName);
    const QByteArray urlText = url.toEncoded();
    curl_easy_setopt(c, CURLOPT_URL, urlText.constData());

    long useSsl = CURLUSESSL_NONE;
    // Required and Implicit both map to CURLUSESSL_ALL, so neither falls back to plain text;
    // Optional's CURLUSESSL_TRY goes on unencrypted when STARTTLS is not offered.
    switch (m_settings.tls) {
    case Tls::None:
        useSsl = CURLUSESSL_NONE;
        break;
    case Tls::Optional:
        useSsl = CURLUSESSL_TRY;
        break;
    case Tls::Required:
    case Tls::Implicit:
        useSsl = CURLUSESSL_ALL;
        break;
    }
    curl_easy_setopt(c, CURLOPT_USE_SSL, useSsl);
    // encodeName gives the path in the file system's encoding.
    const QByteArray caFile = QFile::encodeName(m_settings.caFile);
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());

    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    // With no user no credentials are set, and the password is ignored.
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }

    const QByteArray mailFrom = '<' + from.first().toUtf8() + '>';
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.constData());
    CurlList rcpt;
    for (const QString &r : recipients)
        rcpt.append('<' + r.toUtf8() + '>');
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

    // Upload only points at mime, which is the caller's reference and outlives perform().
    Upload upload{&mime};
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Upload::read);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    // The announced size gives curl the total that progress() reports.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(mime.size()));

    // The same value limits the connect and the whole exchange; 0 sets neither.
    if (m_settings.timeoutMs > 0) {
        t.setTimeout(m_settings.timeoutMs);
        t.setConnectTimeout(m_settings.timeoutMs);
    }
    connect(&t, &CurlTransfer::progress, this,
            [this](qint64 sent, qint64 total, qint64, qint64) { Q_EMIT progress(sent, total); });

    m_active = &t;
    // Reset just before perform(), so a cancel() made while nothing ran does not mark this
    // transfer.
    m_cancelRequested = false;
    CURLcode result = CURLE_OK;
    try {
        result = t.perform();
    } catch (...) {
        m_active = nullptr;
        throw;
    }
    m_active = nullptr;
    // An abort without a cancel request is treated as an ordinary failure below.
    if (m_cancelRequested && result == CURLE_ABORTED_BY_CALLBACK)
        throw Cancelled();

    if (result != CURLE_OK) {
        const QString reply = t.serverReply();
        QString text = QStringLiteral("Sending the mail through %1:%2 failed: %3")
                           .arg(m_settings.host)
                           .arg(m_settings.port)
                           .arg(t.errorText(result));
        if (!reply.isEmpty())
            text += QStringLiteral("\nThe server replied: ") + reply;
        qCWarning(lcSmtp).noquote() << text;
        // The server's reply travels in the Error so callers can show it apart from the text.
        throw Error(text, reply);
    }
    // Only the number of recipients is logged, not their addresses.
    qCInfo(lcSmtp) << "mail sent through" << m_settings.host << "to" << recipients.size()
                   << "recipients";
}

} // namespace transfer
