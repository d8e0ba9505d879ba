#pragma once

// The workstation mail client: a message either handed to the desktop's mail client as a
// draft to review and send (an .eml file in the program's private folder, opened through
// the desktop), or sent at once through the SMTP relay of the program's settings.

#include "platform/mail/mailresult.h"
#include "platform/transfer/smtpclient.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace settings {
class IniFile;
}

namespace mail {

// A file to attach: its full path and the name the recipient sees (empty: the file's name).
struct Attachment
{
    QString path;
    QString shownName;
};

// One message. Every recipient line holds one address ("user@host" or
// "Name <user@host>"); lines are checked with resolveRecipient before they get here.
struct Message
{
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QList<Attachment> attachments;
    QString subject;
    QString body;
    bool receipt = false; // ask the recipient's client for a receipt
};

// Starts a program with an argument list, never through a shell; false when it could not
// be started.
using Opener = std::function<bool(const QString &program, const QStringList &arguments)>;

// Starts the program detached (the default opener).
bool startDetached(const QString &program, const QStringList &arguments);

// What a recipient line resolves to.
struct Resolved
{
    int code = Success; // UnknownRecipient or AmbiguousRecipient when it does not resolve
    QString address;    // the entry to send to, as written (with its name, if any)
};

// Resolves one recipient line. A line holding "[" and "]" is taken with its first "[" and
// first "]" removed ("[5551234@fax.example.org]" is a literal gateway address). The line
// must then hold exactly one mail address.
Resolved resolveRecipient(const QString &line);

class Client
{
public:
    struct Settings
    {
        transfer::SmtpClient::Settings smtp; // the relay of sends without dialog
        QString sender;                      // their From; empty: they are refused
        QString draftFolder;                 // where drafts are written; must exist
        QString openProgram = QStringLiteral("xdg-open");
        Opener opener; // empty: startDetached
    };

    explicit Client(Settings settings);

    const Settings &settings() const { return m_settings; }

    // Sends a message. With showDialog, or when it has no recipient at all, the message is
    // written as a draft and opened in the desktop's mail client (Result::draftFile);
    // otherwise it goes through the relay. Attachments are read first: a missing file ends
    // with AttachmentNotFound, an unreadable one with AttachmentOpenFailure, and nothing is
    // sent or written.
    Result send(const Message &message, bool showDialog);

private:
    Result readAttachments(const Message &message, transfer::MailMessage &out) const;
    Result sendThroughRelay(const transfer::MailMessage &mime, bool receipt);
    Result openDraft(const transfer::MailMessage &mime, const QStringList &bcc, bool receipt);

    Settings m_settings;
};

// The relay settings of the INI file's [SMTP] section: Host (default "localhost"), Port
// (25), Tls (None, Optional, Implicit; anything else Required), CAFile, User,
// TimeoutSeconds (60) and From, the sender of mails sent without dialog. The password is
// never read from the file.
Client::Settings settingsFromIni(const settings::IniFile &ini);

} // namespace mail
