#pragma once

// The workstation mail client: a message either handed to the desktop's mail client to
// review and send (composed through the desktop's mail tool, xdg-email), or sent at once
// through the SMTP relay of the program's settings. A message file (.eml) opened by the
// desktop is kept as a fallback the user chooses when no mail client takes a message.

#include "platform/mail/mailresult.h"
#include "platform/transfer/smtpclient.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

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

// One message. Every recipient entry holds one address ("user@host" or
// "Name <user@host>"); lines are checked with resolveRecipient before they get here.
struct Message
{
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QList<Attachment> attachments;
    QString subject;
    QString body;
    bool receipt = false; // ask the recipient's client for a receipt (relay and .eml only)
};

// What a recipient line resolves to.
struct Resolved
{
    int code = Success;    // UnknownRecipient when the line is no address or list of them
    QStringList addresses; // the entries to send to: the line as written when it holds one
                           // address, else each address of the list it holds
};

// Resolves one recipient line. A line holding "[" and "]" is taken with its first "[" and
// first "]" removed ("[5551234@fax.example.org]" is a literal gateway address). The line
// must then hold one plain mail address (isPlainAddress, with or without a name) or a list
// of them.
Resolved resolveRecipient(const QString &line);

// True when text is one plain address "local@host": a dot-atom local part and a host name
// of letters, digits and hyphens, with nothing before or after it.
bool isPlainAddress(const QString &text);

// The name under which a file is handed to the desktop's mail client: letters, digits, ".",
// "-", "_" and single blanks kept, every other character (",", "'", quotes, "%", "&", ...)
// made "_". Mail clients take the attachment list of their command line apart at such
// characters and silently drop the file.
QString safeAttachmentName(const QString &fileName);

// True when the desktop's mail tools hand path on whole: ASCII letters, digits, "/", ".",
// "-" and "_" only. They take the attachment list of a mail client's command line apart at
// commas and quotes, and their shell steps split at blanks and expand patterns, so a file
// in a folder whose path holds such characters is dropped while the tool reports success.
bool passesWhole(const QString &path);

// How a desktop tool ended.
struct ToolRun
{
    bool started = false;
    bool finished = false; // false: still running after the wait (it took the work)
    int exitCode = 0;
    QString errorOutput;
};

// Runs a desktop tool with an argument list, never through a shell, and waits up to waitMs
// in a local event loop. A tool still running after the wait is left to run (a mail client
// that stays open with the new message) and is never killed by this program. Its error
// output goes to a file in folder.
ToolRun runDesktopTool(const QString &program, const QStringList &arguments, int waitMs,
                       const QString &folder);

class Client
{
public:
    struct Settings
    {
        transfer::SmtpClient::Settings smtp; // the relay of sends without dialog
        QString sender;                      // their From; empty: they are refused
        QString draftFolder;                 // where drafts go; must exist
        // Where the copies of attachments for the mail client go (empty: draftFolder); its
        // path, links resolved, must pass whole (passesWhole), or nothing is handed over.
        QString attachmentFolder;
        QString composeProgram = QStringLiteral("xdg-email");
        QString openProgram = QStringLiteral("xdg-open");
        int toolWaitMs = 20000; // how long a desktop tool may take to answer
    };

    explicit Client(Settings settings);

    const Settings &settings() const { return m_settings; }

    // Sends a message. With showDialog, or when it has no recipient at all, the message is
    // composed in the desktop's mail client, which shows it for the user to send;
    // otherwise it goes through the relay. Attachments are read first: a missing file ends
    // with AttachmentNotFound, an unreadable one with AttachmentOpenFailure, and nothing is
    // sent or written. A compose that no mail client takes, or whose attachments have no
    // folder that passes whole, ends with Failure and the reason; nothing is then shown to
    // the user.
    Result send(const Message &message, bool showDialog);

    // The fallback when no mail client takes a message: the message is written as a file
    // (Result::draftFile, kept until the program ends) and opened by the desktop, which
    // most mail clients show as a received message to forward or edit as new.
    Result openDraftFile(const Message &message);

    // Hands a mail link (mailto:) to the desktop's mail tool and returns at once: the mail
    // client it starts may stay open as long as the user writes. When the tool ends without
    // a client taking the link, failed gets the reason later, from the event loop, unless
    // context is gone by then. The tool is never ended from here.
    void openLink(const QUrl &link, QObject *context,
                  std::function<void(const QString &reason)> failed) const;

    // The arguments of the desktop's mail tool for a message whose attachments lie at
    // attachmentPaths: recipients as bare addresses, each value a separate argument.
    static QStringList composeArguments(const Message &message, const QStringList &attachmentPaths);

private:
    Result readAttachments(const Message &message, transfer::MailMessage &out) const;
    Result sendThroughRelay(const transfer::MailMessage &mime, bool receipt);
    Result compose(const Message &message);
    Result stageAttachments(const Message &message, QString &folder, QStringList &paths) const;

    Settings m_settings;
};

// The relay settings of the INI file's [SMTP] section: Host (default "localhost"), Port
// (25), Tls (None, Optional, Implicit; anything else Required), CAFile, User,
// TimeoutSeconds (60) and From, the sender of mails sent without dialog. The password is
// never read from the file.
Client::Settings settingsFromIni(const settings::IniFile &ini);

} // namespace mail
