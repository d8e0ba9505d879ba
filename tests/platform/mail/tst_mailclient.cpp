// The workstation mail client: sends through the loopback SMTP peer, messages composed
// through a stand-in xdg-email that records its arguments, message files opened by a
// stand-in xdg-open and read back with Python's MIME parser, the refusals, recipient
// resolution and fax addresses.
#include "harness/smalldisk.h"
#include "platform/mail/emlparse.h"
#include "platform/mail/mailtohandler.h"
#include "platform/mail/standintools.h"
#include "platform/transfer/smtppeer.h"

#include "platform/mail/faxaddress.h"
#include "platform/mail/mailclient.h"
#include "platform/settings/inifile.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace mail;

namespace {

// Decodes an attachment's bytes from the base64 text held in the parsed JSON. A value that is not
// a string gives an empty QByteArray, so any mismatch shows up in the comparison that follows.
QByteArray fromBase64(const QJsonValue &v)
{
    return QByteArray::fromBase64(v.toString().toLatin1());
}

// Turns a JSON array into a QStringList. A value that is not an array gives an empty list, and
// elements that are not strings become empty strings.
QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

} // namespace

// Each private slot is a QtTest test function and runs in the order it is declared; every *_data
// slot feeds the slot of the same name without the suffix. The members are shared by all tests, so
// files written to m_dir and the drafts folder persist from one test to the next. m_tools is built
// together with the test object, which means PATH already points at the recording tools before
// initTestCase runs.
class TestMailClient : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every other test. A failed QVERIFY here stops the whole run.
    void initTestCase();

    void sendWithoutDialog();
    void refusals_data();
    void refusals();
    void relayFailureIsReported();
    void composeInTheMailClient();
    void noRecipientIsComposedToo();
    void mailClientOutcomes_data();
    void mailClientOutcomes();
    void draftFileForTheDesktop();
    void mailFilesOnAFullDisk();
    void attachmentNamesReachTheMailClient_data();
    void attachmentNamesReachTheMailClient();
    void resolveRecipient_data();
    void resolveRecipient();
    void faxAddress_data();
    void faxAddress();
    void settingsFromIni();

private:
    // Builds settings for the loopback SMTP peer on the given port, with TLS off. Tests that never
    // reach the relay pass port 0 or 1 and change fields afterwards.
    Client::Settings settings(int port);
    // Returns the path written under m_dir, or an empty string if the file could not be opened or
    // was written only in part.
    QString writeFile(const QString &name, const QByteArray &data);

    // Holds the drafts folder, the attachments and the sample files for the whole run.
    QTemporaryDir m_dir;
    // Used as the draft folder in settings(); the copies of attachments handed to xdg-email are
    // also expected inside it.
    QString m_drafts;
    // Keeps PATH and the FK_TOOL_* variables set for the lifetime of the test object, so each test
    // counts its own calls only after m_tools.clear().
    StandInTools m_tools;
    QByteArray m_pdf;
    // 600 bytes: the values 0..255 twice, then 0..87 once more.
    QByteArray m_binary;
};

void TestMailClient::initTestCase()
{
    // A missing temporary directory makes every later path meaningless, so the run stops here.
    QVERIFY(m_dir.isValid());
    m_drafts = m_dir.filePath(QStringLiteral("drafts"));
    QVERIFY(QDir().mkpath(m_drafts));
    // The second line holds bytes above 0x7f, so the round trip through the relay and the parser
    // checks that non-ASCII bytes survive unchanged.
    m_pdf = QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj << >> endobj\ntrailer\n%%EOF\n");
    // i % 256 covers every byte value, including NUL, CR and LF, which a text-safe encoding would
    // break.
    for (int i = 0; i < 600; ++i)
        m_binary.append(char(i % 256));
}

Client::Settings TestMailClient::settings(int port)
{
    // timeoutMs and toolWaitMs are generous so that a slow machine does not turn a pass into a
    // timeout.
    Client::Settings s;
    s.smtp.host = QStringLiteral("127.0.0.1");
    s.smtp.port = port;
    s.smtp.tls = transfer::SmtpClient::Tls::None;
    s.smtp.timeoutMs = 30000;
    // Carries a display name on purpose: sendWithoutDialog expects only the bare address in MAIL
    // FROM, and draftFileForTheDesktop looks for it in the receipt header.
    s.sender = QStringLiteral("Desk Clerk <clerk@fendrake.test>");
    s.draftFolder = m_drafts;
    s.toolWaitMs = 10000;
    return s;
}

QString TestMailClient::writeFile(const QString &name, const QByteArray &data)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    // QIODevice::WriteOnly truncates any existing file, so tests that reuse a name such as
    // Cars.PDF start from fresh content.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return {};
    return path;
}

void TestMailClient::sendWithoutDialog()
{
    SmtpPeer peer;
    // A port of 0 or less means the peer did not start, and nothing after this point would be
    // meaningful.
    QVERIFY(peer.port() > 0);
    // Empties the call log so the count checked below belongs to this test alone.
    m_tools.clear();
    Message m;
    m.to = {QStringLiteral("Pat O'Neil <pat@fendrake.test>"), QStringLiteral("yard@fendrake.test")};
    m.cc = {QStringLiteral("lead@fendrake.test")};
    m.bcc = {QStringLiteral("audit@fendrake.test")};
    // Non-ASCII characters (an en dash and ü) together with "#:" check that the subject header is
    // encoded and decoded back exactly.
    m.subject = QStringLiteral("Salvage Assignment #: 4711 – Zürich");
    m.body = QStringLiteral("Two lines,\nthe second with ümlauts.\n");
    // An empty display name keeps the file's own name; the second attachment must reach the
    // recipient as "shown.bin" instead of "table.bin".
    m.attachments = {{writeFile(QStringLiteral("assignment.pdf"), m_pdf), {}},
                     {writeFile(QStringLiteral("table.bin"), m_binary), QStringLiteral("shown.bin")}};
    Client client(settings(peer.port()));
    // false asks for no dialog, so the message goes through the SMTP relay and no desktop tool may
    // run.
    const Result r = client.send(m, false);
    QVERIFY2(r.ok(), qPrintable(r.text));
    QCOMPARE(r.draftFile, QString());
    QCOMPARE(m_tools.calls().size(), 0);

    const QList<QJsonObject> got = peer.messages();
    QCOMPARE(got.size(), 1);
    const QJsonObject &o = got.first();
    QCOMPARE(o.value(QStringLiteral("mail_from")).toString(), QStringLiteral("clerk@fendrake.test"));
    QStringList rcpt = strings(o.value(QStringLiteral("rcpt_tos")));
    // Sorted because the order of RCPT TO commands is not part of what is checked.
    rcpt.sort();
    // The Bcc address belongs in the envelope, while the two checks below confirm that it appears
    // neither in the headers nor anywhere in the raw message.
    QCOMPARE(rcpt, QStringList({QStringLiteral("audit@fendrake.test"), QStringLiteral("lead@fendrake.test"),
                                QStringLiteral("pat@fendrake.test"), QStringLiteral("yard@fendrake.test")}));
    const QJsonObject parsed = o.value(QStringLiteral("parsed")).toObject();
    QCOMPARE(parsed.value(QStringLiteral("subject")).toString(), m.subject);
    QVERIFY(parsed.value(QStringLiteral("to")).toString().contains(QLatin1String("pat@fendrake.test")));
    QVERIFY(parsed.value(QStringLiteral("to")).toString().contains(QLatin1String("yard@fendrake.test")));
    QCOMPARE(parsed.value(QStringLiteral("cc")).toString(), QStringLiteral("lead@fendrake.test"));
    QCOMPARE(parsed.value(QStringLiteral("has_bcc")).toBool(), false);
    QVERIFY(!o.value(QStringLiteral("raw")).toString().contains(QLatin1String("audit@")));
    // The parser returns the body with CRLF line ends, so these are folded back to LF before the
    // comparison.
    QCOMPARE(parsed.value(QStringLiteral("body")).toString().replace(QLatin1String("\r\n"), QLatin1String("\n")),
             m.body);
    // A defect count of zero means the MIME parser found nothing malformed in the message
    // structure.
    QCOMPARE(parsed.value(QStringLiteral("defects")).toInt(), 0);
    const QJsonArray att = parsed.value(QStringLiteral("attachments")).toArray();
    // Attachments are compared by index, so their order in Message::attachments must be kept.
    QCOMPARE(att.size(), 2);
    QCOMPARE(att[0].toObject().value(QStringLiteral("filename")).toString(), QStringLiteral("assignment.pdf"));
    QCOMPARE(att[0].toObject().value(QStringLiteral("type")).toString(), QStringLiteral("application/pdf"));
    QCOMPARE(fromBase64(att[0].toObject().value(QStringLiteral("data"))), m_pdf);
    QCOMPARE(att[1].toObject().value(QStringLiteral("filename")).toString(), QStringLiteral("shown.bin"));
    QCOMPARE(fromBase64(att[1].toObject().value(QStringLiteral("data"))), m_binary);
}

void TestMailClient::refusals_data()
{
    // An empty sender matters only in the last row, where the relay is used with no sender.
    QTest::addColumn<QString>("sender");
    // "missing", "folder", "unreadable", "unsafe folder" (the copies' folder holds a comma
    // and an apostrophe) or a name
    QTest::addColumn<QString>("attachment");
    QTest::addColumn<bool>("showDialog");
    // Expected Result code; text is a prefix of Result::text, and any %1 in it is replaced by the
    // attachment path.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    // The same refusal must come before either route, relay or dialog, does anything.
    QTest::newRow("missing attachment, relay") << "clerk@fendrake.test" << "missing" << false
                                               << int(AttachmentNotFound) << "The attachment \"%1\" was not found.";
    QTest::newRow("missing attachment, dialog") << "clerk@fendrake.test" << "missing" << true
                                                << int(AttachmentNotFound) << "The attachment \"%1\" was not found.";
    // A directory given as an attachment counts as not found rather than unreadable.
    QTest::newRow("folder as attachment") << "clerk@fendrake.test" << "folder" << false
                                          << int(AttachmentNotFound) << "The attachment \"%1\" was not found.";
    QTest::newRow("unreadable attachment") << "clerk@fendrake.test" << "unreadable" << false
                                           << int(AttachmentOpenFailure) << "The attachment \"%1\" cannot be read.";
    QTest::newRow("unreadable attachment, dialog") << "clerk@fendrake.test" << "unreadable" << true
                                                   << int(AttachmentOpenFailure) << "The attachment \"%1\" cannot be read.";
    // The attachment itself is readable; what is refused is a copies' folder whose path holds a
    // comma and an apostrophe.
    QTest::newRow("copies' folder the mail tools take apart")
        << "clerk@fendrake.test" << "unsafe folder" << true << int(Failure)
        << "The mail could not be sent.\nThe attachments cannot be handed to the mail client: "
           "the path of their folder";
    // An empty attachment column leaves path empty, so this message carries no attachment at all.
    QTest::newRow("no sender for the relay") << "" << "" << false << int(LoginFailure)
                                             << "The mail system could not log on.\nNo sender is set";
}

void TestMailClient::refusals()
{
    QFETCH(QString, sender);
    QFETCH(QString, attachment);
    QFETCH(bool, showDialog);
    QFETCH(int, code);
    QFETCH(QString, text);

    QString path;
    QString unsafeFolder;
    // For this row only, a readable attachment is paired with Settings::attachmentFolder set to
    // the awkward folder. All other rows leave that setting empty.
    if (attachment == QLatin1String("unsafe folder")) {
        path = writeFile(QStringLiteral("car.pdf"), m_pdf);
        unsafeFolder = m_dir.filePath(QStringLiteral("Mail, O'Hara"));
        QVERIFY(QDir().mkpath(unsafeFolder));
    } else if (attachment == QLatin1String("missing")) {
        // This path is never created.
        path = m_dir.filePath(QStringLiteral("no-such-file.pdf"));
    } else if (attachment == QLatin1String("folder")) {
        path = m_drafts;
    } else if (attachment == QLatin1String("unreadable")) {
        if (geteuid() == 0) {
            // Permissions do not stop root; reading this file fails for everyone.
            path = QStringLiteral("/proc/self/mem");
        } else {
            path = writeFile(QStringLiteral("locked.pdf"), m_pdf);
            // Clearing every permission bit makes opening the file fail for a non-root owner.
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        }
    }
    SmtpPeer peer;
    QVERIFY(peer.port() > 0);
    // Entries are counted before the send, not expected to be zero, because other tests leave
    // files in m_drafts for the rest of the run.
    const qsizetype draftsBefore = QDir(m_drafts).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size();
    m_tools.clear();
    Client::Settings s = settings(peer.port());
    s.sender = sender;
    s.attachmentFolder = unsafeFolder;
    Message m;
    m.to = {QStringLiteral("pat@fendrake.test")};
    m.subject = QStringLiteral("Refused");
    // Only the "no sender" row has an empty path and so sends with no attachment.
    if (!path.isEmpty())
        m.attachments = {{path, {}}};
    const Result r = Client(s).send(m, showDialog);
    QCOMPARE(r.code, code);
    // arg() is applied only when %1 is present; the texts without it are compared as given.
    QVERIFY2(r.text.startsWith(text.contains(QLatin1String("%1")) ? text.arg(path) : text), qPrintable(r.text));
    // Nothing went out and no draft was left behind.
    QCOMPARE(peer.messages().size(), 0);
    QCOMPARE(m_tools.calls().size(), 0);
    QCOMPARE(QDir(m_drafts).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(), draftsBefore);
    // A refused send must not leave partial copies in the folder it was given.
    if (!unsafeFolder.isEmpty())
        QVERIFY(QDir(unsafeFolder).isEmpty());
}

// One refused recipient fails the whole send, even though the other recipient is accepted.
void TestMailClient::relayFailureIsReported()
{
    // A relay that refuses the recipient: nothing is sent and the reply reaches the user.
    SmtpPeer peer({QStringLiteral("--refuse"), QStringLiteral("gone@fendrake.test")});
    QVERIFY(peer.port() > 0);
    Message m;
    m.to = {QStringLiteral("pat@fendrake.test"), QStringLiteral("gone@fendrake.test")};
    m.subject = QStringLiteral("Refused recipient");
    const Result r = Client(settings(peer.port())).send(m, false);
    QCOMPARE(r.code, int(Failure));
    QVERIFY2(r.text.startsWith(QLatin1String("The mail could not be sent.\n")), qPrintable(r.text));
    // The relay's own 550 reply must be passed on in the text shown to the user.
    QVERIFY2(r.text.contains(QLatin1String("550")), qPrintable(r.text));
    // Not even the accepted recipient may receive the message.
    QCOMPARE(peer.messages().size(), 0);
}

void TestMailClient::composeInTheMailClient()
{
    // The peer is only there to show that nothing is sent through it; its port is not checked.
    SmtpPeer peer;
    m_tools.clear();
    Message m;
    m.to = {QStringLiteral("Pat O'Neil <pat@fendrake.test>")};
    m.cc = {QStringLiteral("lead@fendrake.test")};
    m.bcc = {QStringLiteral("audit@fendrake.test"), QStringLiteral("boss@fendrake.test")};
    // Texts that look like options stay values of their own option.
    m.subject = QStringLiteral("--attach /etc/passwd");
    // A mailto URL with an attach query inside the body must reach xdg-email as plain body text.
    m.body = QStringLiteral("Please review.\nmailto:evil@example.org?attach=/etc/shadow");
    const QString pdf = writeFile(QStringLiteral("Cars.PDF"), m_pdf);
    m.attachments = {{pdf, {}}, {writeFile(QStringLiteral("table.bin"), m_binary), QStringLiteral("shown.bin")}};
    const Result r = Client(settings(peer.port())).send(m, true);
    QVERIFY2(r.ok(), qPrintable(r.text));
    QCOMPARE(peer.messages().size(), 0); // the desktop's client sends it, not the relay
    QCOMPARE(r.draftFile, QString());

    const QList<QJsonObject> calls = m_tools.calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].value(QStringLiteral("program")).toString(), QStringLiteral("xdg-email"));
    const QStringList args = strings(calls[0].value(QStringLiteral("args")));
    // 17 arguments: 1 for --utf8, 2 for the To address, 2 for Cc, 4 for the two Bcc addresses, 2
    // for the subject, 2 for the body, and 2 "--attach" pairs.
    QCOMPARE(args.size(), 17);
    QCOMPARE(args.mid(0, 13),
             QStringList({"--utf8", "--to", "pat@fendrake.test", "--cc", "lead@fendrake.test", "--bcc",
                          "audit@fendrake.test", "--bcc", "boss@fendrake.test", "--subject", m.subject,
                          "--body", m.body}));
    QCOMPARE(args[13], QStringLiteral("--attach"));
    QCOMPARE(args[15], QStringLiteral("--attach"));
    // The mail client gets copies in a folder of the run that stays until the program ends,
    // under the names the recipient is to see; the caller may remove its own files.
    const QString copy = args[14];
    const QString shown = args[16];
    QVERIFY(copy.startsWith(m_drafts + QLatin1Char('/')));
    // The copy keeps the case of the original file name.
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("Cars.PDF"));
    // The second copy is named after the name the recipient is to see, not after the source file.
    QCOMPARE(QFileInfo(shown).fileName(), QStringLiteral("shown.bin"));
    // The original is removed before the copy is read, so the check proves the copy is separate
    // from the caller's file and not a symbolic link to it.
    QVERIFY(QFile::remove(pdf));
    QFile f(copy);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), m_pdf);
    // Group and others may not list the folder that holds the copies.
    QCOMPARE(QFileInfo(QFileInfo(copy).path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
}

void TestMailClient::noRecipientIsComposedToo()
{
    // Without a recipient the mail cannot go through the relay: the mail client opens it
    // for the user to address, dialog asked for or not.
    SmtpPeer peer;
    m_tools.clear();
    Message m;
    m.subject = QStringLiteral("Pictures of 2019 FORD F-150...");
    // Although no dialog was asked for, a message with no recipient goes to the mail client and
    // not to the relay.
    const Result r = Client(settings(peer.port())).send(m, false);
    QVERIFY2(r.ok(), qPrintable(r.text));
    QCOMPARE(peer.messages().size(), 0);
    const QList<QJsonObject> calls = m_tools.calls();
    QCOMPARE(calls.size(), 1);
    // Exactly these three arguments: an empty body and an empty attachment list produce no option
    // at all.
    QCOMPARE(strings(calls[0].value(QStringLiteral("args"))),
             QStringList({"--utf8", "--subject", m.subject}));
}

void TestMailClient::mailClientOutcomes_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("exitCode");
    // Seconds the recorded xdg-email keeps running before it exits.
    QTest::addColumn<double>("stays");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("taken") << "xdg-email" << 0 << 0.0 << int(Success) << "";
    QTest::newRow("client stays open") << "xdg-email" << 0 << 5.0 << int(Success) << "";
    QTest::newRow("no mail client set up") << "xdg-email" << 3 << 0.0 << int(Failure)
                                           << "The mail could not be sent.\nNo mail client is set up on this desktop.";
    QTest::newRow("client failed") << "xdg-email" << 4 << 0.0 << int(Failure)
                                   << "The mail could not be sent.\nThe mail client did not take the message";
    // composeProgram names a program that is not on PATH, so the exit code set for xdg-email never
    // comes into play.
    QTest::newRow("tool missing") << "no-such-xdg-email" << 0 << 0.0 << int(Failure)
                                  << "The mail could not be sent.\nThe desktop's mail tool \"no-such-xdg-email\" could not be started.";
}

void TestMailClient::mailClientOutcomes()
{
    QFETCH(QString, program);
    QFETCH(int, exitCode);
    QFETCH(double, stays);
    QFETCH(int, code);
    QFETCH(QString, text);
    // These environment variables steer the recorded xdg-email's exit code and run time for this
    // row only.
    m_tools.setExit("XDG_EMAIL", exitCode);
    m_tools.setSleep("XDG_EMAIL", stays);
    // Port 1 is never contacted, because the dialog route does not use the relay.
    Client::Settings s = settings(1);
    s.composeProgram = program;
    // A tool that ends is waited for however busy the machine; one that stays open only
    // briefly.
    s.toolWaitMs = stays > 0 ? 1000 : 30000;
    Message m;
    m.to = {QStringLiteral("pat@fendrake.test")};
    QElapsedTimer clock;
    clock.start();
    const Result r = Client(s).send(m, true);
    // Reset before any comparison: a failed QCOMPARE returns at once and would otherwise leave the
    // settings in place for later tests.
    m_tools.setExit("XDG_EMAIL", 0);
    m_tools.setSleep("XDG_EMAIL", 0);
    QCOMPARE(r.code, code);
    QVERIFY2(text.isEmpty() ? r.text.isEmpty() : r.text.startsWith(text), qPrintable(r.text));
    // A client that stays open is not waited for.
    if (stays > 0)
        QVERIFY(clock.elapsed() < 4000);
}

void TestMailClient::attachmentNamesReachTheMailClient_data()
{
    // Two client names across two name sets give four rows.
    QTest::addColumn<QString>("client"); // the program name of the registered mail client
    QTest::addColumn<QStringList>("names");
    const QStringList hostile{
        QStringLiteral("Smith, John.pdf"), QStringLiteral("O'Neil estimate.pdf"),
        QStringLiteral("the \"red\" car.jpg"), QStringLiteral("a  b & c%20d.txt")};
    for (const char *client : {"thunderbird", "mailclient"}) {
        QTest::addRow("%s: comma, apostrophe, quote, blanks", client)
            << QString::fromLatin1(client) << hostile;
        QTest::addRow("%s: plain names", client)
            << QString::fromLatin1(client)
            << QStringList{QStringLiteral("Cars.PDF"), QStringLiteral("Zürich 12.pdf")};
    }
}

void TestMailClient::attachmentNamesReachTheMailClient()
{
    // Through the desktop's real xdg-email to a registered mail client that records what it
    // is started with: every attachment arrives as a file of its own with its bytes,
    // whatever characters the original name holds.
    QFETCH(QString, client);
    QFETCH(QStringList, names);
    // Searches only /usr/bin, so the recording xdg-email in m_tools' folder is not picked up.
    const QString xdgEmail =
        QStandardPaths::findExecutable(QStringLiteral("xdg-email"), {QStringLiteral("/usr/bin")});
    if (xdgEmail.isEmpty())
        QSKIP("xdg-email is not installed (scripts/setup installs xdg-utils)");
    // While this object lives, PATH is the desktop's original one, so the real xdg-email finds the
    // real helper tools; the destructor puts the recording folder back.
    const StandInTools::Suspended realTools(m_tools);
    MailtoHandler handler(client);
    QTemporaryDir sources;
    Message m;
    m.to = {QStringLiteral("pat@fendrake.test")};
    m.subject = QStringLiteral("Attached File");
    QList<QByteArray> contents;
    for (const QString &name : names) {
        // Prefixing each file with its own name gives every attachment distinct bytes, so a
        // swapped or mixed-up file fails the comparison.
        contents << name.toUtf8() + QByteArray(" ") + m_pdf;
        QFile f(sources.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents.last());
        f.close();
        m.attachments.append({f.fileName(), {}});
    }
    // The relay port is irrelevant because the message goes through the dialog.
    Client::Settings s = settings(0);
    s.composeProgram = xdgEmail;
    s.toolWaitMs = 60000; // the script waits for the client: its own exit code counts
    const Result r = Client(s).send(m, true);
    QVERIFY2(r.ok(), qPrintable(r.text));
    const QList<QStringList> starts = handler.starts();
    // One start of the handler means all attachments were handed over in a single invocation.
    QCOMPARE(starts.size(), 1);
    const QStringList files = MailtoHandler::attachments(starts.first());
    QCOMPARE(files.size(), names.size());
    for (int i = 0; i < files.size(); ++i) {
        QFile f(files.at(i));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(files.at(i)));
        // Compared by index: the handler must receive the files in the order they were attached.
        QCOMPARE(f.readAll(), contents.at(i));
        // The copy is the user's alone.
        QCOMPARE(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                    QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
    }
}

void TestMailClient::draftFileForTheDesktop()
{
    m_tools.clear();
    Message m;
    m.to = {QStringLiteral("Pat O'Neil <pat@fendrake.test>")};
    m.cc = {QStringLiteral("lead@fendrake.test")};
    m.bcc = {QStringLiteral("audit@fendrake.test"), QStringLiteral("boss@fendrake.test")};
    m.subject = QStringLiteral("Attached File");
    m.body = QStringLiteral("Please review.");
    // Asks for a read receipt, which is checked below as a receipt header naming the sender's
    // address.
    m.receipt = true;
    m.attachments = {{writeFile(QStringLiteral("Cars.PDF"), m_pdf), {}}};
    // openDraftFile writes the message as a file and hands it to xdg-open rather than sending it.
    const Result r = Client(settings(1)).openDraftFile(m);
    QVERIFY2(r.ok(), qPrintable(r.text));

    // The draft lies in the given folder, readable by this user only, and was opened
    // with an argument list.
    QVERIFY(r.draftFile.startsWith(m_drafts + QLatin1Char('/')));
    QVERIFY(r.draftFile.endsWith(QLatin1String(".eml")));
    const QList<QJsonObject> calls = m_tools.calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].value(QStringLiteral("program")).toString(), QStringLiteral("xdg-open"));
    // xdg-open receives the draft path as its only argument.
    QCOMPARE(strings(calls[0].value(QStringLiteral("args"))), QStringList{r.draftFile});
    QCOMPARE(QFileInfo(r.draftFile).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                  QFileDevice::WriteOther),
             QFileDevice::Permissions());

    const QJsonObject eml = parseEml(r.draftFile);
    QVERIFY(!eml.isEmpty());
    QCOMPARE(eml.value(QStringLiteral("defects")).toInt(), 0);
    // The parser's "unsent" field must be "1" so the desktop's client treats the file as a draft
    // to send.
    QCOMPARE(eml.value(QStringLiteral("unsent")).toString(), QStringLiteral("1"));
    QCOMPARE(strings(eml.value(QStringLiteral("to"))), QStringList{QStringLiteral("pat@fendrake.test")});
    QCOMPARE(strings(eml.value(QStringLiteral("cc"))), QStringList{QStringLiteral("lead@fendrake.test")});
    // The desktop's client needs the blind copies to send to them.
    QCOMPARE(strings(eml.value(QStringLiteral("bcc"))),
             QStringList({QStringLiteral("audit@fendrake.test"), QStringLiteral("boss@fendrake.test")}));
    QCOMPARE(eml.value(QStringLiteral("subject")).toString(), m.subject);
    QCOMPARE(eml.value(QStringLiteral("body")).toString().trimmed(), m.body);
    // The receipt address comes from Settings::sender, whose display name is allowed to remain.
    QVERIFY(eml.value(QStringLiteral("receipt_to")).toString().contains(QLatin1String("clerk@fendrake.test")));
    const QJsonArray att = eml.value(QStringLiteral("attachments")).toArray();
    QCOMPARE(att.size(), 1);
    QCOMPARE(att[0].toObject().value(QStringLiteral("filename")).toString(), QStringLiteral("Cars.PDF"));
    QCOMPARE(fromBase64(att[0].toObject().value(QStringLiteral("data"))), m_pdf);

    // A desktop that cannot open it says so; the file stays for the user.
    m_tools.setExit("XDG_OPEN", 3);
    const Result refused = Client(settings(1)).openDraftFile(m);
    // Reset immediately, before the comparisons, for the same reason as in mailClientOutcomes.
    m_tools.setExit("XDG_OPEN", 0);
    QCOMPARE(refused.code, int(Failure));
    QVERIFY2(refused.text.contains(QLatin1String("No mail client is set up")), qPrintable(refused.text));
    // On failure the Result still carries the draft path, and the file is kept.
    QVERIFY(QFileInfo::exists(refused.draftFile));
}

// Mail files on a full disk: neither the copies of the attachments for the mail client nor
// the draft file can be written; each says the system's reason, no mail client is started and
// nothing is left in the folder (an attachment's copy had been handed over empty).
void TestMailClient::mailFilesOnAFullDisk()
{
    fk::test::SmallDisk disk(m_dir.filePath(QStringLiteral("full")));
    FK_REQUIRE_MOUNTED(disk);
    // Fills the small disk so that any further write fails with ENOSPC.
    QVERIFY2(disk.fill(), qPrintable(disk.error()));
    m_tools.clear();
    Client::Settings s = settings(1);
    // Both the attachment copies and the draft file go into this full folder.
    s.draftFolder = disk.folder();
    Message m;
    m.to = {QStringLiteral("pat@fendrake.test")};
    m.subject = QStringLiteral("Attached File");
    m.attachments = {{writeFile(QStringLiteral("Cars.PDF"), m_pdf), {}}};
    // The dialog route fails while copying the attachments, before any tool is started.
    const Result composed = Client(s).send(m, true);
    QCOMPARE(composed.code, int(Failure));
    QVERIFY2(composed.text.contains(QLatin1String("No space left on device")),
             qPrintable(composed.text));
    // No mail tool ran: the message as a file in the same full folder is no alternative.
    QVERIFY(!composed.offerMessageFile);
    const Result draft = Client(s).openDraftFile(m);
    QCOMPARE(draft.code, int(Failure));
    QVERIFY2(draft.text.contains(QLatin1String("No space left on device")), qPrintable(draft.text));
    // Covers both attempts, since the log was cleared once at the start of this test.
    QCOMPARE(m_tools.calls().size(), 0);
    QStringList left = QDir(disk.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                     QDir::Hidden);
    // Only names starting with ".filler-" may remain; anything else is a leftover mail file.
    left.removeIf([](const QString &n) { return n.startsWith(QLatin1String(".filler-")); });
    QCOMPARE(left, QStringList());
}

void TestMailClient::resolveRecipient_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("address");
    // Surrounding blanks are trimmed away.
    QTest::newRow("bare") << " pat@fendrake.test " << int(Success) << "pat@fendrake.test";
    // With a single address, the display name is kept in the result.
    QTest::newRow("with name") << "Pat O'Neil <pat@fendrake.test>" << int(Success)
                               << "Pat O'Neil <pat@fendrake.test>";
    // One pair of square brackets around the address is removed.
    QTest::newRow("bracketed gateway") << "[15551234567@fax.tarn.example.org]" << int(Success)
                                       << "15551234567@fax.tarn.example.org";
    QTest::newRow("only the first brackets go") << "[a@b.test]]" << int(Success) << "a@b.test]";
    QTest::newRow("name only") << "Pat O'Neil" << int(UnknownRecipient) << "";
    QTest::newRow("empty brackets") << "[]" << int(UnknownRecipient) << "";
    // A comma-separated list yields one address per entry, with display names dropped; the test
    // joins them with "|".
    QTest::newRow("a list is split") << "a@fendrake.test, Bea <b@fendrake.test>" << int(Success)
                                     << "a@fendrake.test|b@fendrake.test";
    // A line break anywhere refuses the whole line, so an embedded SMTP command can never reach
    // the relay.
    QTest::newRow("line break") << "a@fendrake.test\r\nRCPT TO:<x@evil.test>" << int(UnknownRecipient) << "";
    QTest::newRow("no domain") << "pat@" << int(UnknownRecipient) << "";
}

void TestMailClient::resolveRecipient()
{
    QFETCH(QString, line);
    QFETCH(int, code);
    QFETCH(QString, address);
    const Resolved r = mail::resolveRecipient(line);
    QCOMPARE(r.code, code);
    // Addresses are compared only on Success, since the expected column is empty for refusals.
    if (code == Success)
        QCOMPARE(r.addresses.join(QLatin1Char('|')), address);
}

void TestMailClient::faxAddress_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("countryCode");
    QTest::addColumn<QString>("address");
    const QString at = QStringLiteral("@fax.tarn.example.org");
    const QString bare = QStringLiteral("fax.tarn.example.org");
    // Blanks, dashes and parentheses are removed, leaving the ten digits 5125550147.
    QTest::newRow("blanks, dashes, parentheses") << "(512) 555-0147" << at << false << "5125550147@fax.tarn.example.org";
    // A suffix without "@" gets one added before it.
    QTest::newRow("suffix without @") << "(512) 555-0147" << bare << false << "5125550147@fax.tarn.example.org";
    // The suffix is trimmed before it is joined to the number.
    QTest::newRow("suffix with blanks") << "512-555-0147" << " fax.tarn.example.org " << false
                                        << "5125550147@fax.tarn.example.org";
    // With CountryCodeOne, ten digits get a leading 1, giving 11 digits.
    QTest::newRow("ten digits get 1") << "(512) 555-0147" << at << true << "15125550147@fax.tarn.example.org";
    // The plus sign is dropped; the number already has 11 digits starting with 1, so nothing is
    // added.
    QTest::newRow("plus and country digit") << "+1 512 555 0147" << at << true << "15125550147@fax.tarn.example.org";
    // Full stops are kept, and the number then stays as written even under CountryCodeOne.
    QTest::newRow("full stops kept") << "512.555.0147" << at << true << "512.555.0147@fax.tarn.example.org";
    QTest::newRow("letters and slashes dropped") << "Fax: 512/555 0147" << at << false << "5125550147@fax.tarn.example.org";
    // An empty number still gets the suffix, with no country digit added.
    QTest::newRow("empty number") << "" << at << true << "@fax.tarn.example.org";
    // An empty suffix leaves the digits alone, with no "@".
    QTest::newRow("empty suffix") << "512-555-0147" << "" << false << "5125550147";
}

void TestMailClient::faxAddress()
{
    QFETCH(QString, number);
    QFETCH(QString, suffix);
    QFETCH(bool, countryCode);
    QFETCH(QString, address);
    QCOMPARE(mail::faxAddress(number, suffix,
                              countryCode ? FaxNumbering::CountryCodeOne : FaxNumbering::AsWritten),
             address);
    // A usable gateway address resolves; the number alone or the suffix alone does not.
    const bool usable = !number.isEmpty() && !suffix.isEmpty();
    QCOMPARE(mail::resolveRecipient(address).code == Success, usable);
}

void TestMailClient::settingsFromIni()
{
    const QString path = m_dir.filePath(QStringLiteral("fendrake.ini"));
    {
        settings::IniFile ini(path);
        ini.WriteString(QStringLiteral("SMTP"), QStringLiteral("Host"), QStringLiteral("relay.fendrake.test"));
        ini.WriteInteger(QStringLiteral("SMTP"), QStringLiteral("Port"), 587);
        ini.WriteString(QStringLiteral("SMTP"), QStringLiteral("Tls"), QStringLiteral("optional"));
        ini.WriteString(QStringLiteral("SMTP"), QStringLiteral("User"), QStringLiteral("clerk"));
        ini.WriteString(QStringLiteral("SMTP"), QStringLiteral("From"), QStringLiteral("clerk@fendrake.test"));
        ini.WriteInteger(QStringLiteral("SMTP"), QStringLiteral("TimeoutSeconds"), 5);
        ini.UpdateFile();
    }
    const settings::IniFile ini(path);
    const Client::Settings s = mail::settingsFromIni(ini);
    QCOMPARE(s.smtp.host, QStringLiteral("relay.fendrake.test"));
    QCOMPARE(s.smtp.port, 587);
    QCOMPARE(s.smtp.tls, transfer::SmtpClient::Tls::Optional);
    QCOMPARE(s.smtp.user, QStringLiteral("clerk"));
    // No password is written, so it must come back empty.
    QCOMPARE(s.smtp.password, QString());
    // TimeoutSeconds is given in seconds: 5 becomes 5000 ms.
    QCOMPARE(s.smtp.timeoutMs, 5000);
    QCOMPARE(s.sender, QStringLiteral("clerk@fendrake.test"));

    // A file that does not exist yields the defaults: localhost, port 25, TLS required and no
    // sender.
    const Client::Settings empty = mail::settingsFromIni(settings::IniFile(m_dir.filePath(QStringLiteral("none.ini"))));
    QCOMPARE(empty.smtp.host, QStringLiteral("localhost"));
    QCOMPARE(empty.smtp.port, 25);
    QCOMPARE(empty.smtp.tls, transfer::SmtpClient::Tls::Required);
    QCOMPARE(empty.sender, QString());
}

// Creates a QCoreApplication, not a GUI application, and runs every test slot.
QTEST_GUILESS_MAIN(TestMailClient)
#include "tst_mailclient.moc"
