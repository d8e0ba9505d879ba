// Mail composition: envelope addresses and the MIME text handed to SMTP.
#include "platform/transfer/mailmessage.h"
#include "platform/transfer/transfererror.h"

#include <gtest/gtest.h>

using transfer::MailMessage;

// Entries become bare envelope addresses. Display names and quoted phrases are dropped, a comma
// inside quotes does not split, a comma-separated entry yields several addresses in order, and
// empty or blank entries are skipped.
TEST(EnvelopeAddresses, AcceptedForms)
{
    const struct
    {
        QStringList entries;
        QStringList addresses;
    } cases[] = {
        {{QStringLiteral("capture@example.com")}, {QStringLiteral("capture@example.com")}},
        {{QStringLiteral("Bee Keeper <bee@example.org>")}, {QStringLiteral("bee@example.org")}},
        {{QStringLiteral("a@x.com, \"Last, First\" <b@y.com>")},
         {QStringLiteral("a@x.com"), QStringLiteral("b@y.com")}},
        {{QStringLiteral("a@x.com"), QString(), QStringLiteral("  ")}, {QStringLiteral("a@x.com")}},
        {{}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(transfer::envelopeAddresses(c.entries), c.addresses)
            << c.entries.join(u'|').toStdString();
}

// Each entry must throw transfer::Error saying it is not a valid mail address. The cases are text
// without @, a group list, a missing local or domain part, and any CR or LF.
TEST(EnvelopeAddresses, RefusedForms)
{
    const QString cases[] = {
        QStringLiteral("not an address"),
        // A line break would end the RCPT command and start another.
        QStringLiteral("a@x.com\r\nRCPT TO:<other@y.com>"),
        QStringLiteral("a@x.com\nDATA"),
        QStringLiteral("team: a@x.com, b@y.com;"),
        QStringLiteral("@x.com"),
        QStringLiteral("user@"),
    };
    for (const QString &entry : cases) {
        try {
            transfer::envelopeAddresses({entry});
            ADD_FAILURE() << "accepted: " << entry.toStdString();
        } catch (const transfer::Error &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("not a valid mail address")))
                << e.message().toStdString();
        }
    }
}

// The message mixes a non-ASCII subject and body, a lone-dot line and 0xff attachment bytes, so
// every check below depends on encoding.
TEST(ComposeMime, WireFormForSmtp)
{
    MailMessage m;
    m.sender = QStringLiteral("Capture <capture@example.com>");
    m.to = {QStringLiteral("desk@example.com")};
    m.cc = {QStringLiteral("lead@example.com")};
    m.bcc = {QStringLiteral("secret-watcher@example.com")};
    m.subject = QStringLiteral("Car 42 – Überprüfung");
    m.body = QStringLiteral("First line\nZweite Zeile: äöü\n.\nlast");
    m.attachments = {{QStringLiteral("screen.jpg"), QByteArray(3000, '\xff'), QString()}};

    const QByteArray mime = transfer::composeMime(m);

    // Blind copies go only into the envelope.
    EXPECT_FALSE(mime.contains("secret-watcher")) << mime.constData();
    EXPECT_TRUE(mime.contains("lead@example.com"));
    // SMTP wants CRLF everywhere and, for any relay, 7-bit text.
    for (qsizetype i = 0; i < mime.size(); ++i) {
        // Every byte below 0x80 means the subject, body and attachment were all encoded, and every
        // LF must follow a CR.
        ASSERT_LT(static_cast<unsigned char>(mime[i]), 0x80) << "8-bit byte at " << i;
        if (mime[i] == '\n') {
            ASSERT_TRUE(i > 0 && mime[i - 1] == '\r') << "bare LF at " << i;
        }
    }
    // Either capitalisation of the Message-Id header is accepted, and likewise a quoted or bare
    // filename below.
    EXPECT_TRUE(mime.contains("Message-Id: <") || mime.contains("Message-ID: <"));
    EXPECT_TRUE(mime.contains("multipart/mixed"));
    EXPECT_TRUE(mime.contains("image/jpeg"));
    EXPECT_TRUE(mime.contains("filename=screen.jpg") || mime.contains("filename=\"screen.jpg\""));
}

// The subject and the attachment name carry CR and LF that would start new header lines. After
// splitting on LF, no line may begin with an injected header name.
TEST(ComposeMime, AttachmentNameCannotAddHeaderLines)
{
    MailMessage m;
    m.sender = QStringLiteral("capture@example.com");
    m.to = {QStringLiteral("desk@example.com")};
    m.subject = QStringLiteral("Scan\r\nBcc: evil@example.com");
    m.body = QStringLiteral("x");
    m.attachments = {{QStringLiteral("scan\r\nX-Evil: 1\n.jpg"), QByteArray("abc"), QString()}};
    const QByteArray mime = transfer::composeMime(m);
    const QList<QByteArray> lines = mime.split('\n');
    for (const QByteArray &line : lines) {
        EXPECT_FALSE(line.startsWith("X-Evil")) << mime.constData();
        EXPECT_FALSE(line.startsWith("Bcc")) << mime.constData();
    }
    // Traced: CR, LF and the lone LF each become one underscore, so "scan\r\nX-Evil: 1\n.jpg" ends
    // up as "scan__X-Evil: 1_.jpg" inside a parameter.
    EXPECT_TRUE(mime.contains("scan__X-Evil: 1_.jpg")) << mime.constData();
}

// fromFile on a path that does not exist throws transfer::Error, and its message names the path.
TEST(ComposeMime, MissingAttachmentFile)
{
    try {
        transfer::MailAttachment::fromFile(QStringLiteral("/nonexistent/screen.jpg"));
        ADD_FAILURE() << "no error";
    } catch (const transfer::Error &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("/nonexistent/screen.jpg")));
    }
}
