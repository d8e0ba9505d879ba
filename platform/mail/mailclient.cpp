#include "platform/mail/mailclient.h"

#include "platform/files/wholefile.h"
#include "platform/settings/inifile.h"
#include "platform/transfer/transfererror.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <gmime/gmime.h>

#include <algorithm>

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
    const bool refused = e.serverReply().startsWith(QLatin1String("535"));
    Result r = Result::failed(refused ? LoginFailure : Failure, e.message());
    r.relayRefusedLogin = refused;
    return r;
}

} // namespace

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
    QStringList addresses;
    try {
        // Lists are written with commas or, as many mail programs do, with semicolons.
        addresses = transfer::envelopeAddresses({QString(entry).replace(QLatin1Char(';'), QLatin1Char(','))});
    } catch (const transfer::Error &) {
        return {UnknownRecipient, {}};
    }
    // Only plain addresses: "x@y?attach=..." would parse, but names no mailbox.
    if (addresses.isEmpty() ||
        !std::all_of(addresses.cbegin(), addresses.cend(), [](const QString &a) { return isPlainAddress(a); }))
        return {UnknownRecipient, {}};
    // One address keeps the name written with it; a list is split into its addresses.
    if (addresses.size() == 1)
        return {Success, {entry}};
    return {Success, addresses};
}

bool isPlainAddress(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral(
        "^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
        "@[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    return plain.match(text).hasMatch();
}

QString safeAttachmentName(const QString &fileName)
{
    QString out;
    out.reserve(fileName.size());
    for (const QChar c : fileName) {
        const bool keep = c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' || c == u' ';
        const QChar put = keep ? c : QChar(u'_');
        // One blank at a time: runs of blanks are folded by the tools on the way.
        if (put == u' ' && (out.isEmpty() || out.endsWith(u' ')))
            continue;
        out += put;
    }
    out = out.trimmed();
    if (out.isEmpty() || out == u"." || out == u"..")
        return QStringLiteral("attachment");
    return out;
}

bool passesWhole(const QString &path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._-]+$"));
    return plain.match(path).hasMatch();
}

ToolRun runDesktopTool(const QString &program, const QStringList &arguments, int waitMs,
                       const QString &folder)
{
    ToolRun run;
    // Not owned by anything that ends with the program: a mail client that stays open must
    // not be killed when this program ends. The object goes once the tool has ended.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    // A file, not a pipe: a client that goes on writing after this program ended would
    // otherwise die of the closed pipe.
    QString errorFile;
    {
        QTemporaryFile err(QDir(folder).filePath(QStringLiteral("tool-XXXXXX.err")));
        err.setAutoRemove(false);
        if (err.open()) {
            errorFile = err.fileName();
            process->setStandardErrorFile(errorFile);
        } else {
            process->setStandardErrorFile(QProcess::nullDevice());
        }
    }
    process->start();
    if (!process->waitForStarted(10000)) {
        qCWarning(lcMail) << "could not start" << program << process->errorString();
        delete process;
        if (!errorFile.isEmpty())
            QFile::remove(errorFile);
        return run;
    }
    run.started = true;
    if (process->state() != QProcess::NotRunning) {
        QEventLoop loop;
        QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (process->state() == QProcess::NotRunning) {
        run.finished = true;
        run.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        QFile err(errorFile);
        if (!errorFile.isEmpty() && err.open(QIODevice::ReadOnly))
            run.errorOutput = QString::fromLocal8Bit(err.read(4096)).trimmed();
        err.remove();
        delete process;
    } else {
        // Left running: the object goes once the tool has ended. Only now, so that it can
        // never be deleted under this function while the wait above still reads it.
        QObject::connect(process, &QProcess::finished, process, [process, errorFile] {
            if (!errorFile.isEmpty())
                QFile::remove(errorFile);
            process->deleteLater();
        });
    }
    return run;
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
    const bool noRecipient = message.to.isEmpty() && message.cc.isEmpty() && message.bcc.isEmpty();
    if (showDialog || noRecipient)
        return compose(message);
    transfer::MailMessage mime;
    mime.to = message.to;
    mime.cc = message.cc;
    mime.bcc = message.bcc;
    mime.subject = message.subject;
    mime.body = message.body;
    if (Result r = readAttachments(message, mime); !r.ok())
        return r;
    try {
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

Result Client::stageAttachments(const Message &message, QString &folder, QStringList &paths) const
{
    // The mail client reads the files when the user sends, perhaps long after this call:
    // it gets copies in a folder of their own that nothing removes before the program ends,
    // named as the recipient is to see them.
    for (const Attachment &a : message.attachments) {
        const QFileInfo info(a.path);
        if (a.path.isEmpty() || !info.exists() || info.isDir())
            return Result::failed(AttachmentNotFound, a.path);
    }
    if (message.attachments.isEmpty())
        return {};
    const QString base = m_settings.attachmentFolder.isEmpty() ? m_settings.draftFolder
                                                               : m_settings.attachmentFolder;
    QTemporaryDir dir(QDir(base).filePath(QStringLiteral("Mail-XXXXXX")));
    if (!dir.isValid())
        return Result::failed(Failure,
                              QStringLiteral("The folder for the mail cannot be made in \"%1\": %2")
                                  .arg(QDir::toNativeSeparators(base), dir.errorString()));
    dir.setAutoRemove(false);
    folder = dir.path();
    // The tools resolve links before they hand the path on.
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (!passesWhole(real)) {
        Result r =
            Result::failed(Failure, QStringLiteral("The attachments cannot be handed to the mail "
                                                   "client: the path of their folder \"%1\" holds "
                                                   "characters that mail clients take apart.")
                                        .arg(real));
        r.offerMessageFile = true;
        return r;
    }
    folder = real;
    QSet<QString> used;
    for (const Attachment &a : message.attachments) {
        const QString name =
            safeAttachmentName(QFileInfo(a.shownName.isEmpty() ? a.path : a.shownName).fileName());
        // Two files of one name each keep their own copy.
        QString target = QDir(folder).filePath(name);
        for (int n = 2; used.contains(target); ++n)
            target = QDir(QDir(folder).filePath(QString::number(n))).filePath(name);
        QDir().mkpath(QFileInfo(target).path());
        used.insert(target);
        QFile source(a.path);
        if (!source.open(QIODevice::ReadOnly))
            return Result::failed(AttachmentOpenFailure, a.path);
        // Read to the end rather than to the reported size: some files report none.
        bool unreadable = false;
        const auto copy = [&](QIODevice &out, QString *) {
            for (;;) {
                const QByteArray chunk = source.read(1 << 20);
                if (source.error() != QFileDevice::NoError) {
                    unreadable = true;
                    return false;
                }
                if (chunk.isEmpty())
                    return true;
                if (out.write(chunk) != chunk.size())
                    return false;
            }
        };
        QString reason;
        if (!files::WriteWholeFile(target, copy, &reason))
            return unreadable ? Result::failed(AttachmentOpenFailure, a.path)
                              : Result::failed(Failure,
                                               QStringLiteral("The copy of \"%1\" for the mail "
                                                              "client cannot be written in "
                                                              "\"%2\": %3")
                                                   .arg(QFileInfo(a.path).fileName(),
                                                        QDir::toNativeSeparators(folder), reason));
        if (!QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return Result::failed(Failure,
                                  QStringLiteral("\"%1\" cannot be made private").arg(target));
        paths.append(QFileInfo(target).absoluteFilePath());
    }
    return {};
}

QStringList Client::composeArguments(const Message &message, const QStringList &attachmentPaths)
{
    // Every value is an argument of its own after its option, so no text can become an
    // option or a mailto: link of the tool.
    QStringList args{QStringLiteral("--utf8")};
    const auto add = [&args](const char *option, const QStringList &entries) {
        for (const QString &address : transfer::envelopeAddresses(entries))
            args << QString::fromLatin1(option) << address;
    };
    add("--to", message.to);
    add("--cc", message.cc);
    add("--bcc", message.bcc);
    if (!message.subject.isEmpty())
        args << QStringLiteral("--subject") << message.subject;
    if (!message.body.isEmpty())
        args << QStringLiteral("--body") << message.body;
    for (const QString &path : attachmentPaths)
        args << QStringLiteral("--attach") << path;
    return args;
}

namespace {

// What the desktop's tools mean by their exit codes.
QString toolFailure(const QString &program, const ToolRun &run)
{
    QString text;
    if (!run.started)
        text = QStringLiteral("The desktop's mail tool \"%1\" could not be started.").arg(program);
    else if (run.exitCode == 3)
        text = QStringLiteral("No mail client is set up on this desktop.");
    else if (run.exitCode == 2)
        text = QStringLiteral("The mail client did not find an attachment.");
    else if (run.exitCode == 5)
        text = QStringLiteral("The mail client may not read an attachment.");
    else
        text = QStringLiteral("The mail client did not take the message (\"%1\" ended with %2).")
                   .arg(program)
                   .arg(run.exitCode);
    // The tool's last word says why; the lines before it trace what it tried.
    const QString last = run.errorOutput.section(QLatin1Char('\n'), -1).trimmed();
    if (run.started && run.exitCode != 3 && !last.isEmpty())
        text += QLatin1Char('\n') + last;
    return text;
}

bool tookIt(const ToolRun &run)
{
    return run.started && (!run.finished || run.exitCode == 0);
}

} // namespace

Result Client::compose(const Message &message)
{
    if (m_settings.draftFolder.isEmpty() || !QFileInfo(m_settings.draftFolder).isDir())
        return Result::failed(Failure, QStringLiteral("The folder for the mail is not available."));
    QString folder;
    QStringList paths;
    if (Result r = stageAttachments(message, folder, paths); !r.ok()) {
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        return r;
    }
    QStringList args;
    try {
        args = composeArguments(message, paths);
    } catch (const transfer::Error &e) {
        return Result::failed(UnknownRecipient, e.message());
    }
    const ToolRun run = runDesktopTool(m_settings.composeProgram, args, m_settings.toolWaitMs,
                                       m_settings.draftFolder);
    if (!tookIt(run)) {
        qCWarning(lcMail) << "no mail client took the message:" << run.exitCode << run.errorOutput;
        Result r = Result::failed(Failure, toolFailure(m_settings.composeProgram, run));
        r.offerMessageFile = true;
        return r;
    }
    return {};
}

namespace {

// The mail tools started for links and still running. They are never deleted while they
// run, since that would end the mail client they started, also at the program's end (the
// set itself outlives it).
QSet<QProcess *> &runningLinkTools()
{
    static auto *running = new QSet<QProcess *>;
    return *running;
}

} // namespace

void Client::openLink(const QUrl &link, QObject *context,
                      std::function<void(const QString &)> failed) const
{
    // No parent: a window closed meanwhile must not end the mail client the tool started.
    auto *process = new QProcess;
    runningLinkTools().insert(process);
    const auto done = [process] {
        runningLinkTools().remove(process);
        process->deleteLater();
    };
    process->setProgram(m_settings.composeProgram);
    process->setArguments({link.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const QPointer<QObject> owner(context);
    const QString program = m_settings.composeProgram;
    const auto report = [owner, failed, program](const ToolRun &run) {
        qCWarning(lcMail) << "no mail client took the link:" << run.started << run.exitCode;
        if (owner && failed)
            failed(toolFailure(program, run));
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [report, done](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         report(ToolRun{});
                         done();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [report, done](int code, QProcess::ExitStatus status) {
                         ToolRun run;
                         run.started = true;
                         run.finished = true;
                         run.exitCode = status == QProcess::NormalExit ? code : -1;
                         if (!tookIt(run))
                             report(run);
                         done();
                     });
    process->start();
}

Result Client::openDraftFile(const Message &message)
{
    if (m_settings.draftFolder.isEmpty() || !QFileInfo(m_settings.draftFolder).isDir())
        return Result::failed(Failure, QStringLiteral("The folder for the mail is not available."));
    transfer::MailMessage mime;
    mime.to = message.to;
    mime.cc = message.cc;
    mime.subject = message.subject;
    mime.body = message.body;
    if (Result r = readAttachments(message, mime); !r.ok())
        return r;
    QByteArray data;
    try {
        // The blind copies stay in a Bcc header of the draft: the desktop's client sends to
        // them and leaves the header out of what it sends.
        data = addHeaders(transfer::composeMime(mime), message.bcc, true,
                          message.receipt ? m_settings.sender : QString());
    } catch (const transfer::Error &e) {
        return Result::failed(Failure, e.message());
    }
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
    const ToolRun run = runDesktopTool(m_settings.openProgram, {path}, m_settings.toolWaitMs,
                                       m_settings.draftFolder);
    Result r;
    if (!tookIt(run)) {
        qCWarning(lcMail) << "the desktop did not open" << path << run.exitCode;
        r = Result::failed(Failure, toolFailure(m_settings.openProgram, run) +
                                        QStringLiteral("\nThe message is kept as \"%1\".").arg(path));
    }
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
