#pragma once

// The mail component every window mails through: recipients, copies, blind copies,
// attachments, subject and body, handed to the workstation's mail client (its dialog shown)
// or sent at once through the program's SMTP relay. Faxes are mails to the network's fax
// gateway with the document attached.

#include "output/frfpreview.h"
#include "platform/mail/faxaddress.h"
#include "platform/mail/mailclient.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the mail component asks or tells the user; the program's defaults are message boxes.
struct TEmailPrompts
{
    // No mail client took a message meant for its dialog (reason says why): true when the
    // user wants the message as a file opened by the desktop instead; the file is kept in
    // folder.
    std::function<bool(const QString &reason, const QString &folder)> OfferDraftFile;
    // Recipient lines that are no mail address and were left out of a message.
    std::function<void(const QStringList &lines)> ReportLeftOut;
};

class TEmail : public QObject
{
    Q_OBJECT
public:
    explicit TEmail(QObject *parent = nullptr);
    ~TEmail() override;

    // "To" recipients, one per line; copies; blind copies; full paths of the attachments.
    QStringList Recipient;
    QStringList CC;
    QStringList Bcc;
    QStringList Attachment;

    // Subject and short body, each cut to 255 characters.
    QString Subject() const { return m_subject; }
    void SetSubject(const QString &subject) { m_subject = subject.left(kShortText); }
    QString Text() const { return m_text; }
    void SetText(const QString &text) { m_text = text.left(kShortText); }

    bool ShowDialog = false;  // let the mail client show the new message before it goes
    bool Acknowledge = false; // ask for a receipt
    bool TruncAttFN = true;   // shorten the attachment names shown in the mail

    // Kept with the component for the windows that set them; sending does not use them.
    bool NewSession = false;
    bool DownLoadFirst = false;
    bool UnreadOnly = false;
    bool UseLongMessageID = true;

    static QString Version() { return QStringLiteral("2.09.02"); }
    static bool MapiAvail() { return true; }

    // Sends the message as set up: 0 after a successful send (or hand-over to the mail
    // client), otherwise the code of the step that ended it (mail::Code). A recipient line
    // holding a list of addresses is split into them; a line that is no address is left out,
    // raises MapiError and is reported to the user (ReportLeftOut), and does not change the
    // result; with no recipient left the mail client's dialog opens. When no mail client
    // takes a message meant for its dialog, the user may choose to have it as a message
    // file opened by the desktop (OfferDraftFile); declining ends with UserAbort.
    int SendMail();
    // Hands a mail link (mailto:) to the desktop's mail client without waiting for it; when
    // none takes it, failed gets the reason later (never once context is gone).
    void OpenMailLink(const QUrl &link, QObject *context,
                      std::function<void(const QString &reason)> failed) const;
    // The recipient lines the last send left out.
    QStringList LeftOutRecipients() const { return m_leftOut; }
    // The text for the user of the last failed send; empty after a success and after a send
    // the user cancelled (UserAbort), which is no failure to report.
    QString LastErrorText() const { return m_lastError; }
    // The message file of the last send handed to the desktop's mail client.
    QString LastDraftFile() const { return m_lastDraft; }

    // Empties the recipients, copies, blind copies and attachments, the subject and body,
    // switches Acknowledge off and drops the long body.
    void ClearMessage();
    // A body of any length; Text is emptied. An empty text drops the long body.
    void SetLongText(const QString &text);
    QString LongText() const { return m_longText; }

    // Sets up a fax: the one recipient is the gateway address of the fax number with the
    // fax suffix (the user's network's by default), the one attachment the PDF.
    void PrepareFax(const QString &faxNumber, const QString &pdfFile, const QString &subject,
                    mail::FaxNumbering numbering = mail::FaxNumbering::AsWritten);
    // The fax suffix of the user's network.
    static QString UserFaxSuffix();

    // The name shown for an attached file when TruncAttFN is on.
    virtual QString ShortenFileName(const QString &fileName) const;

    // How the mail client is set up for a send; by default the data module's [SMTP]
    // settings and the run's temporary folder, with the desktop opening drafts. Tests and
    // special windows give their own.
    using SettingsProvider = std::function<mail::Client::Settings()>;
    void SetSettingsProvider(SettingsProvider provider) { m_settings = std::move(provider); }
    static mail::Client::Settings DefaultSettings();

    // Several messages sent as one piece of work (a report batch, the messages of a car
    // list): while a scope lives, the user is asked at most once whether messages that no
    // mail client takes become message files, and that answer holds for the rest of it.
    class BatchScope
    {
    public:
        explicit BatchScope(TEmail &email);
        ~BatchScope();
        BatchScope(const BatchScope &) = delete;
        BatchScope &operator=(const BatchScope &) = delete;

    private:
        TEmail &m_email;
    };

    // The prompts of this component; unset members fall back to the program's defaults.
    void SetPrompts(TEmailPrompts prompts) { m_prompts = std::move(prompts); }
    // The program's defaults: message boxes over the active window.
    static void SetDefaultPrompts(TEmailPrompts prompts);

Q_SIGNALS:
    void BeforeSendMail();
    void AfterSendMail();
    // A failed step's code (mail::Code) and the recipient line or file it concerns.
    void MapiError(int errorCode, const QString &detail);

private:
    static constexpr int kShortText = 255;
    int fail(int code, const QString &detail);

    QString m_subject;
    QString m_text;
    QString m_longText;
    QString m_lastError;
    QString m_lastDraft;
    QStringList m_leftOut;
    SettingsProvider m_settings;
    TEmailPrompts m_prompts;
    int m_batchDepth = 0;
    std::optional<bool> m_batchDraftAnswer; // the answer of the offer within a batch
};

// The report preview's mail: the written file attached to a new message of email with the
// given subject, the mail client's dialog shown; a failed send throws its text (a send the
// user declined does not).
TfrmFRPreview::MailSender PreviewMailSender(TEmail *email);

// The run's mail components: the report preview's Email1 (a child of owner, installed as the
// preview's mail sender) and the data module's Email_ToSend (a child of dataModule, found
// there by its object name). Both show the mail client's dialog and keep attachment names
// whole. Returns the preview's component.
TEmail *InstallMailComponents(QObject *owner, QObject *dataModule);
