#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace transfer {

// A file attached to a mail.
struct MailAttachment
{
    QString fileName; // the name the recipient sees (a base name)
    QByteArray data;
    QString mimeType; // empty: guessed from the name and content

    // Reads a file; throws transfer::Error when it cannot be read.
    static MailAttachment fromFile(const QString &path);
};

// One mail to send. Addresses are "user@host" or "Name <user@host>"; an
// entry may hold several separated by commas.
struct MailMessage
{
    QString sender;
    QStringList to;
    QStringList cc;
    QStringList bcc; // receive the mail but appear in no header
    QString subject;
    QString body; // plain text
    QList<MailAttachment> attachments;
};

// The message as MIME (RFC 5322, CRLF line ends, 7-bit clean), composed
// with GMime: a text part, and with attachments a multipart/mixed of the
// text and one base64 part per file. Bcc never appears in it.
// Throws transfer::Error for an address that does not parse.
QByteArray composeMime(const MailMessage &message);

// The bare addresses ("user@host") of a list of address entries, for the
// SMTP envelope. Throws transfer::Error for an entry that is no address or
// holds characters that cannot appear in an SMTP command.
QStringList envelopeAddresses(const QStringList &entries);

} // namespace transfer
