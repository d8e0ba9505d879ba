#include "output/email.h"

#include "frame/appuser.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/ucl/runfolders.h"
#include "frame/ucl/widgets.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcEmail, "fendrake.output.email", QtWarningMsg)

namespace {

// More lines than any message can carry.
constexpr qsizetype kMaxLines = 0x5555555;

QMessageBox *promptBox(QMessageBox::Icon icon, const QString &name, const QString &text)
{
    auto *box = new QMessageBox(icon, connectionSettings().GetAppName(), text,
                                QMessageBox::NoButton, ucl::FrontWindow());
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

TEmailPrompts &defaultPrompts()
{
    static TEmailPrompts prompts{
        [](const QString &reason, const QString &folder) {
            QMessageBox *box = promptBox(
                QMessageBox::Question, QStringLiteral("dlgMailNoClient"),
                QStringLiteral("No mail client took the message.\n%1\n\nOpen the message as a "
                               "file instead? Most mail clients show such a file as a received "
                               "message: send it on with Forward or Edit as New.\n\nThe file is "
                               "kept in \"%2\" for %3 days.")
                    .arg(reason, QDir::toNativeSeparators(folder))
                    .arg(ucl::kMailKeepDays));
            box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box->setDefaultButton(QMessageBox::No);
            return box->exec() == QMessageBox::Yes;
        },
        [](const QStringList &lines) {
            QMessageBox *box = promptBox(
                QMessageBox::Warning, QStringLiteral("dlgMailLeftOut"),
                QStringLiteral("These recipients are no mail addresses and were left out:\n%1")
                    .arg(lines.join(QLatin1Char('\n'))));
            box->setStandardButtons(QMessageBox::Ok);
            box->exec();
        }};
    return prompts;
}

} // namespace

void TEmail::SetDefaultPrompts(TEmailPrompts prompts)
{
    defaultPrompts() = std::move(prompts);
}

TEmail::TEmail(QObject *parent) : QObject(parent) {}

void TEmail::OpenMailLink(const QUrl &link, QObject *context,
                          std::function<void(const QString &)> failed) const
{
    mail::Client(m_settings ? m_settings() : DefaultSettings())
        .openLink(link, context, std::move(failed));
}

TEmail::~TEmail() = default;

mail::Client::Settings TEmail::DefaultSettings()
{
    mail::Client::Settings s;
    if (TdmMain *dm = dmMain(); dm && dm->iniFile()) {
        s = mail::settingsFromIni(*dm->iniFile());
        if (!s.smtp.user.isEmpty())
            s.smtp.password = dm->SmtpPassword();
    }
    // Message files and the copies a mail client reads when the user sends outlive the run.
    s.draftFolder = ucl::MailFolder();
    // The mail tools take a path apart at commas and quotes: when the data folder's path
    // holds such characters, the copies go to the program's folder of the same kind in the
    // system's temporary folder.
    if (!s.draftFolder.isEmpty() &&
        !mail::passesWhole(QFileInfo(s.draftFolder).canonicalFilePath()))
        s.attachmentFolder = ucl::TempMailFolder();
    return s;
}

QString TEmail::UserFaxSuffix()
{
    return qvUser().FaxSuffix;
}

int TEmail::fail(int code, const QString &detail)
{
    m_lastError = mail::errorText(code, detail);
    qCWarning(lcEmail) << "mail error" << code << detail;
    Q_EMIT MapiError(code, detail);
    return code;
}

int TEmail::SendMail()
{
    m_lastError.clear();
    m_lastDraft.clear();
    m_leftOut.clear();
    if (Recipient.size() + CC.size() + Bcc.size() > kMaxLines)
        return fail(mail::TooManyRecipients, {});
    if (Attachment.size() > kMaxLines)
        return fail(mail::TooManyFiles, {});

    mail::Message message;
    message.subject = m_subject;
    message.body = m_longText.isEmpty() ? m_text : m_longText;
    message.receipt = Acknowledge;

    // A line holding a list is split; lines that are no address are left out and reported,
    // the others still get the mail.
    const auto resolve = [this](const QStringList &lines, QStringList &into) {
        for (const QString &line : lines) {
            if (line.trimmed().isEmpty())
                continue;
            const mail::Resolved r = mail::resolveRecipient(line);
            if (r.code != mail::Success) {
                fail(r.code, line.trimmed());
                m_leftOut.append(line.trimmed());
                continue;
            }
            into.append(r.addresses);
        }
    };
    resolve(Recipient, message.to);
    resolve(CC, message.cc);
    resolve(Bcc, message.bcc);
    // A failed recipient does not change the result of the send.
    m_lastError.clear();
    const auto reportLeftOut = [this] {
        if (m_leftOut.isEmpty())
            return;
        const auto &report = m_prompts.ReportLeftOut ? m_prompts.ReportLeftOut
                                                     : defaultPrompts().ReportLeftOut;
        if (report)
            report(m_leftOut);
    };

    for (const QString &line : Attachment) {
        const QString path = line.trimmed();
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        if (!info.exists() || info.isDir())
            return fail(mail::AttachmentNotFound, path);
        const QString name = info.fileName();
        message.attachments.append({path, TruncAttFN ? ShortenFileName(name) : name});
    }

    mail::Client client(m_settings ? m_settings() : DefaultSettings());
    const bool dialog = ShowDialog || (message.to.isEmpty() && message.cc.isEmpty() && message.bcc.isEmpty());
    Q_EMIT BeforeSendMail();
    mail::Result result = client.send(message, ShowDialog);
    if (dialog && result.offerMessageFile) {
        // No mail client took it: the message file is offered, never forced; within a
        // batch the first answer holds for the rest. A send that failed before any mail
        // tool ran (its attachments could not be copied) is no case for the file: its reason
        // is the only word about it.
        bool wanted = false;
        if (m_batchDepth > 0 && m_batchDraftAnswer) {
            wanted = *m_batchDraftAnswer;
        } else {
            const auto &offer = m_prompts.OfferDraftFile ? m_prompts.OfferDraftFile
                                                         : defaultPrompts().OfferDraftFile;
            wanted = offer && offer(result.text, client.settings().draftFolder);
            if (m_batchDepth > 0)
                m_batchDraftAnswer = wanted;
        }
        if (wanted)
            result = client.openDraftFile(message);
        else
            result = mail::Result{mail::UserAbort, result.text, {}, false, false};
    }
    // A password the relay refused is asked again at the next mail; a send refused before
    // the relay was asked (no sender) keeps it.
    if (!dialog && result.relayRefusedLogin && dmMain())
        dmMain()->SetSmtpPassword(QString());
    m_lastDraft = result.draftFile;
    reportLeftOut();
    if (!result.ok()) {
        // A send the user cancelled (the message file declined) is no failure: it leaves no
        // text for the caller to show, so the user's answer is the only word about it.
        if (result.code != mail::UserAbort)
            m_lastError = result.text;
        qCWarning(lcEmail) << "mail failed:" << result.code << result.text;
        Q_EMIT MapiError(result.code, result.text);
        return result.code;
    }
    Q_EMIT AfterSendMail();
    return mail::Success;
}

TEmail::BatchScope::BatchScope(TEmail &email) : m_email(email)
{
    if (m_email.m_batchDepth++ == 0)
        m_email.m_batchDraftAnswer.reset();
}

TEmail::BatchScope::~BatchScope()
{
    if (--m_email.m_batchDepth == 0)
        m_email.m_batchDraftAnswer.reset();
}

void TEmail::ClearMessage()
{
    Recipient.clear();
    CC.clear();
    Bcc.clear();
    Attachment.clear();
    m_subject.clear();
    m_text.clear();
    Acknowledge = false;
    m_longText.clear();
}

void TEmail::SetLongText(const QString &text)
{
    m_longText = text;
    m_text.clear();
}

void TEmail::PrepareFax(const QString &faxNumber, const QString &pdfFile, const QString &subject,
                        mail::FaxNumbering numbering)
{
    Recipient = QStringList{mail::faxAddress(faxNumber, UserFaxSuffix(), numbering)};
    Attachment = QStringList{pdfFile};
    SetSubject(subject);
}

QString TEmail::ShortenFileName(const QString &fileName) const
{
    if (fileName.size() < 13)
        return fileName;
    QString name = fileName;
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot > 8) // the dot stands beyond the 9th character
        name = name.mid(dot - 8, 8) + name.mid(dot);
    if (name.size() > 12)
        name = name.right(12);
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name;
}

TfrmFRPreview::MailSender PreviewMailSender(TEmail *email)
{
    return [email](const QString &subject, const QString &attachment) {
        email->SetSubject(subject);
        email->Attachment = QStringList{attachment};
        email->ShowDialog = true;
        const int code = email->SendMail();
        if (code != mail::Success && code != mail::UserAbort)
            throw std::runtime_error(email->LastErrorText().toStdString());
    };
}

TEmail *InstallMailComponents(QObject *owner, QObject *dataModule)
{
    auto *previewMail = new TEmail(owner);
    previewMail->setObjectName(QStringLiteral("Email1"));
    previewMail->ShowDialog = true;
    previewMail->TruncAttFN = false;
    TfrmFRPreview::SetMailSender(PreviewMailSender(previewMail));

    auto *toSend = new TEmail(dataModule);
    toSend->setObjectName(QStringLiteral("Email_ToSend"));
    toSend->ShowDialog = true;
    toSend->TruncAttFN = false;
    return previewMail;
}
