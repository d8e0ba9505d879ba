// The mail component: sends through the loopback SMTP peer, the recipient and attachment
// rules, faxes to the network's gateway, drafts for the desktop's mail client, and the
// report preview's E-mail button mailing the prepared report as a PDF.
#include "platform/mail/emlparse.h"
#include "platform/mail/standintools.h"
#include "platform/transfer/smtppeer.h"

#include "frame/appuser.h"
#include "frame/ucl/runfolders.h"
#include "output/email.h"
#include "output/frfpreview.h"
#include "platform/report/datacursor.h"
#include "platform/report/document.h"
#include "platform/report/previewwidget.h"
#include "platform/report/report.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {

// Collects each element of a JSON array as a string. A value that is not an array gives an empty
// list, and a non-string element becomes an empty string.
QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

// Runs action once the next modal widget of type T is showing.
template <class T> void whenModal(std::function<void(T *)> action, int triesLeft = 100)
{
    // Polls every 30 ms and retries up to 100 more times, so there are 101 checks over roughly
    // three seconds. If no matching modal widget shows, the action never runs, and the caller's
    // later comparisons fail on the values it did not set.
    QTimer::singleShot(30, qApp, [action, triesLeft] {
        // The widget must be both the active modal widget and visible before the action touches
        // it.
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget()); w && w->isVisible()) {
            action(w);
            return;
        }
        if (triesLeft > 0)
            whenModal<T>(action, triesLeft - 1);
    });
}

} // namespace

// QtTest runs the private slots in declaration order and calls init before each test. The members
// below hold state that the tests share: the temporary home, the prepared report, the recorded
// tool calls and the answers the prompts gave.
class TestEmail : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void sendWithoutDialog();
    // Each row gives a name and its shortened form. The rule the rows show is to keep the last 12
    // characters and then drop a leading dot. For example, "ab.c.abcdefghijk" keeps
    // ".abcdefghijk", which becomes "abcdefghijk".
    void shortenFileName_data();
    void shortenFileName();
    void missingAttachmentStopsTheSend();
    void faxThroughTheGateway();
    void noRecipientOpensTheMailClient();
    void recipientListsSplitAndLeftOutReported();
    void noMailClientOffersTheMessageFile();
    void clearMessage();
    void previewMailsTheReport();
    void previewShowsAFailedMail();
    void runComponents();

private:
    void useRelay(TEmail &email, int port);
    QString writeFile(const QString &name, const QByteArray &data);

    // Serves as home, config, data and temp directory for the whole run. QTemporaryDir removes it
    // when the test object is destroyed.
    QTemporaryDir m_home;
    // Prepared once in initTestCase and opened by every preview test.
    std::shared_ptr<const report::Document> m_doc;
    // Records each desktop tool call with its program and arguments, and returns the exit code set
    // per tool. It is cleared in init.
    StandInTools m_tools;
    // Lines passed to the left-out prompt installed in init.
    QStringList m_leftOut;
    // Reasons passed to the file-offer prompt, one per time the user was asked.
    QStringList m_offered;
    QString m_offeredFolder;
    // The answer the file-offer prompt gives. It is reset to false before each test.
    bool m_acceptFile = false;
    // Attachment content, compared back byte for byte after base64 decoding.
    QByteArray m_pdf;
};

void TestEmail::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The environment is set before InitRunFolders so that folders derived from these variables
    // are made under m_home.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("TMPDIR", QFile::encodeName(m_home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    ucl::InitRunFolders(QStringLiteral("emailtest"));
    m_pdf = QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\ntrailer\n%%EOF\n");

    // A one-row in-memory data source, bound below under the name frDBMaster.
    report::MemoryCursor cars({QStringLiteral("ID"), QStringLiteral("CLAIM_NUM")});
    cars.addRow({1, QStringLiteral("CLAIM-ONE")});
    report::Report rep;
    // The layout path comes from FK_SOURCE_DIR. If that is unset, QDir of an empty string resolves
    // relative to the current directory.
    rep.loadFile(QDir(qEnvironmentVariable("FK_SOURCE_DIR"))
                     .filePath(QStringLiteral("tests/output/layouts/host_cars.frf")));
    rep.setDataSource(QStringLiteral("frDBMaster"), &cars);
    // Prepared once. The shared pointer to const lets each preview open the same document.
    m_doc = std::make_shared<report::Document>(rep.prepare());
}

void TestEmail::cleanupTestCase()
{
    // The previews installed senders that point at TEmail objects local to their tests. Those
    // objects are gone by now, so the static sender is cleared.
    TfrmFRPreview::SetMailSender(nullptr);
    ucl::RemoveRunFolders();
}

void TestEmail::init()
{
    // The desktop tools succeed by default with exit 0. Tests that need a failure override this
    // after init.
    m_tools.clear();
    m_tools.setExit("XDG_EMAIL", 0);
    m_tools.setExit("XDG_OPEN", 0);
    m_leftOut.clear();
    m_offered.clear();
    m_acceptFile = false;
    // The prompts are static, so they are replaced before each test. The first records the reason
    // and folder and answers with m_acceptFile. The second collects the left-out lines.
    TEmail::SetDefaultPrompts({[this](const QString &reason, const QString &folder) {
                                   m_offered << reason;
                                   m_offeredFolder = folder;
                                   return m_acceptFile;
                               },
                               [this](const QStringList &lines) { m_leftOut << lines; }});
}

// The program of the one desktop tool called so far and its arguments.
static QStringList onlyCall(const StandInTools &tools)
{
    const QList<QJsonObject> calls = tools.calls();
    // On a mismatch it returns a single "N calls" entry, so the QCOMPARE failure message shows the
    // count.
    if (calls.size() != 1)
        return {QStringLiteral("%1 calls").arg(calls.size())};
    return QStringList{calls[0].value(QStringLiteral("program")).toString()} +
           strings(calls[0].value(QStringLiteral("args")));
}

void TestEmail::useRelay(TEmail &email, int port)
{
    // Starts from the default settings and overrides only these fields: loopback host, the given
    // port, no TLS, a 30 s SMTP timeout, a sender, and a 10 s wait for tools.
    email.SetSettingsProvider([this, port] {
        mail::Client::Settings s = TEmail::DefaultSettings();
        s.smtp.host = QStringLiteral("127.0.0.1");
        s.smtp.port = port;
        s.smtp.tls = transfer::SmtpClient::Tls::None;
        s.smtp.timeoutMs = 30000;
        s.sender = QStringLiteral("clerk@fendrake.test");
        s.toolWaitMs = 10000;
        return s;
    });
}

QString TestEmail::writeFile(const QString &name, const QByteArray &data)
{
    const QString path = m_home.filePath(name);
    QFile f(path);
    // Returns an empty path if the file cannot be opened or the write is short.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return {};
    return path;
}

void TestEmail::sendWithoutDialog()
{
    SmtpPeer peer;
    QVERIFY(peer.port() > 0);
    TEmail email;
    useRelay(email, peer.port());
    QSignalSpy errors(&email, &TEmail::MapiError);
    QSignalSpy before(&email, &TEmail::BeforeSendMail);
    QSignalSpy after(&email, &TEmail::AfterSendMail);

    // There are four lines: an address, an empty line, a bare name and a bracketed address. In the
    // result the brackets are stripped, the empty line drops silently, and only the name is
    // reported as left out.
    email.Recipient = {QStringLiteral("pat@fendrake.test"), QString(), QStringLiteral("Pat O'Neil"),
                       QStringLiteral("[15125550147@fax.tarn.example.org]")};
    email.CC = {QStringLiteral("lead@fendrake.test")};
    email.Bcc = {QStringLiteral("audit@fendrake.test")};
    email.Attachment = {writeFile(QStringLiteral("AssignmentComments.pdf"), m_pdf)};
    // "AssignmentComments.pdf" becomes "Comments.pdf" under the 12-character rule, as the
    // attachment check below expects.
    email.TruncAttFN = true;
    // A 300-character subject is cut to 255.
    email.SetSubject(QStringLiteral("S").repeated(300));
    QCOMPARE(email.Subject().size(), 255);
    email.SetText(QStringLiteral("short body"));
    QString longBody;
    for (int i = 0; i < 200; ++i)
        longBody += QStringLiteral("Line %1 of a long body for the mail.\n").arg(i);
    // Setting the long text clears the short text, and the long text becomes the body.
    email.SetLongText(longBody);
    QCOMPARE(email.Text(), QString());

    // Returns 0 although one line was left out. The remaining recipients are enough to send.
    QCOMPARE(email.SendMail(), 0);
    QCOMPARE(email.LastErrorText(), QString());
    QCOMPARE(email.LastDraftFile(), QString());
    QVERIFY(m_tools.calls().isEmpty());
    // The line that is no address was left out and reported; the others got the mail.
    QCOMPARE(m_leftOut, QStringList{QStringLiteral("Pat O'Neil")});
    // The left-out line raises one MapiError carrying UnknownRecipient and the line itself.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().at(0).toInt(), int(mail::UnknownRecipient));
    QCOMPARE(errors.first().at(1).toString(), QStringLiteral("Pat O'Neil"));
    QCOMPARE(before.size(), 1);
    QCOMPARE(after.size(), 1);

    const QList<QJsonObject> got = peer.messages();
    QCOMPARE(got.size(), 1);
    QStringList rcpt = strings(got.first().value(QStringLiteral("rcpt_tos")));
    rcpt.sort();
    QCOMPARE(rcpt, QStringList({QStringLiteral("15125550147@fax.tarn.example.org"),
                                QStringLiteral("audit@fendrake.test"), QStringLiteral("lead@fendrake.test"),
                                QStringLiteral("pat@fendrake.test")}));
    const QJsonObject parsed = got.first().value(QStringLiteral("parsed")).toObject();
    QCOMPARE(parsed.value(QStringLiteral("subject")).toString(), QStringLiteral("S").repeated(255));
    // The body arrives with CRLF line ends, which are turned back into LF before comparing.
    QCOMPARE(parsed.value(QStringLiteral("body")).toString().replace(QLatin1String("\r\n"), QLatin1String("\n")),
             longBody);
    // The Bcc address is among the RCPT recipients but leaves no header in the message.
    QCOMPARE(parsed.value(QStringLiteral("has_bcc")).toBool(), false);
    const QJsonArray att = parsed.value(QStringLiteral("attachments")).toArray();
    QCOMPARE(att.size(), 1);
    QCOMPARE(att[0].toObject().value(QStringLiteral("filename")).toString(), QStringLiteral("Comments.pdf"));
    QCOMPARE(QByteArray::fromBase64(att[0].toObject().value(QStringLiteral("data")).toString().toLatin1()),
             m_pdf);
}

void TestEmail::shortenFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shortened");
    QTest::newRow("fourteen letters and extension") << "ABCDEFGHIJKLMN.pdf" << "GHIJKLMN.pdf";
    QTest::newRow("twelve characters") << "ABCDEFGH.pdf" << "ABCDEFGH.pdf";
    QTest::newRow("short") << "car.jpg" << "car.jpg";
    QTest::newRow("dot at the ninth character") << "ABCDEFGH.jpeg" << "BCDEFGH.jpeg";
    QTest::newRow("dot at the tenth character") << "ABCDEFGHI.jpeg" << "CDEFGHI.jpeg";
    QTest::newRow("long extension") << "ABCDEFGHIJ.xlsxbackup" << "J.xlsxbackup";
    QTest::newRow("no dot") << "ABCDEFGHIJKLMNOP" << "EFGHIJKLMNOP";
    QTest::newRow("leading dot removed") << "ab.c.abcdefghijk" << "abcdefghijk";
}

void TestEmail::shortenFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, shortened);
    TEmail email;
    QCOMPARE(email.ShortenFileName(name), shortened);
}

void TestEmail::missingAttachmentStopsTheSend()
{
    SmtpPeer peer;
    QVERIFY(peer.port() > 0);
    TEmail email;
    useRelay(email, peer.port());
    QSignalSpy errors(&email, &TEmail::MapiError);
    const QString missing = m_home.filePath(QStringLiteral("gone.pdf"));
    email.Recipient = {QStringLiteral("pat@fendrake.test")};
    // The first attachment exists and the second does not. One missing file stops the whole send,
    // so nothing reaches the peer and no tool is called.
    email.Attachment = {writeFile(QStringLiteral("here.pdf"), m_pdf), missing};
    QCOMPARE(email.SendMail(), int(mail::AttachmentNotFound));
    QCOMPARE(email.LastErrorText(), QStringLiteral("The attachment \"%1\" was not found.").arg(missing));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().at(0).toInt(), int(mail::AttachmentNotFound));
    QCOMPARE(peer.messages().size(), 0);
    QVERIFY(m_tools.calls().isEmpty());
}

void TestEmail::faxThroughTheGateway()
{
    SmtpPeer peer;
    QVERIFY(peer.port() > 0);
    // The fax suffix lives on the global user and is cleared after the send so that later tests do
    // not see it.
    qvUser().FaxSuffix = QStringLiteral("@fax.tarn.example.org");
    TEmail email;
    useRelay(email, peer.port());
    email.ShowDialog = false;
    // With shortening off, the name keeps its spaces and full length, as the attachment check
    // expects.
    email.TruncAttFN = false;
    const QString pdf = writeFile(QStringLiteral("Salvage Assignment 4711.pdf"), m_pdf);
    // With CountryCodeOne, "(512) 555-0147" keeps its digits 5125550147, gets a leading 1, and has
    // the suffix appended.
    email.PrepareFax(QStringLiteral("(512) 555-0147"), pdf, QStringLiteral("Salvage Assignment #: 4711"),
                     mail::FaxNumbering::CountryCodeOne);
    QCOMPARE(email.Recipient, QStringList{QStringLiteral("15125550147@fax.tarn.example.org")});
    QCOMPARE(email.SendMail(), 0);
    qvUser().FaxSuffix.clear();

    const QList<QJsonObject> got = peer.messages();
    QCOMPARE(got.size(), 1);
    QCOMPARE(strings(got.first().value(QStringLiteral("rcpt_tos"))),
             QStringList{QStringLiteral("15125550147@fax.tarn.example.org")});
    const QJsonObject parsed = got.first().value(QStringLiteral("parsed")).toObject();
    QCOMPARE(parsed.value(QStringLiteral("subject")).toString(), QStringLiteral("Salvage Assignment #: 4711"));
    const QJsonArray att = parsed.value(QStringLiteral("attachments")).toArray();
    QCOMPARE(att.size(), 1);
    QCOMPARE(att[0].toObject().value(QStringLiteral("filename")).toString(),
             QStringLiteral("Salvage Assignment 4711.pdf"));
    // The PDF goes out typed application/pdf.
    QCOMPARE(att[0].toObject().value(QStringLiteral("type")).toString(), QStringLiteral("application/pdf"));
}

void TestEmail::noRecipientOpensTheMailClient()
{
    // Without a dialog asked for and without a recipient, the mail client opens the message
    // for the user to address.
    SmtpPeer peer;
    TEmail email;
    useRelay(email, peer.port());
    email.ShowDialog = false;
    email.TruncAttFN = true;
    email.SetSubject(QStringLiteral("Pictures of 2019 FORD F-150..."));
    // "LeftFrontCorner.jpg" has 19 characters. Its last 12 are "ntCorner.jpg".
    email.Attachment = {writeFile(QStringLiteral("LeftFrontCorner.jpg"), QByteArray("\xff\xd8\xff\xe0 jpeg"))};
    QCOMPARE(email.SendMail(), 0);
    // With no recipient nothing goes over SMTP. The only path is the single xdg-email call.
    QCOMPARE(peer.messages().size(), 0);
    const QStringList call = onlyCall(m_tools);
    // The argument layout is the program, --utf8, --subject with its value, then --attach with the
    // file path at index 5.
    QCOMPARE(call.mid(0, 5), QStringList({"xdg-email", "--utf8", "--subject", "Pictures of 2019 FORD F-150...",
                                          "--attach"}));
    // The shortened name is the name the mail client shows.
    QCOMPARE(QFileInfo(call.value(5)).fileName(), QStringLiteral("ntCorner.jpg"));
    // A copy in the user's mail folder, which outlives the run (the mail client reads the
    // file only when the user sends).
    QVERIFY2(call.value(5).startsWith(ucl::MailFolder()), qPrintable(call.value(5)));
    // The mail client took the message, so no file was offered.
    QVERIFY(m_offered.isEmpty());
}

void TestEmail::recipientListsSplitAndLeftOutReported()
{
    // A line naming several addresses reaches each of them; a line that is none is named to
    // the user instead of vanishing.
    TEmail email;
    // Port 1 is used because this test expects the message to go to the mail client rather than to
    // SMTP.
    useRelay(email, 1);
    // With the dialog asked for, even a message with recipients goes to the mail client, as the
    // single xdg-email call shows.
    email.ShowDialog = true;
    // Semicolons and commas both split a line. "Name <address>" is reduced to the address.
    email.Recipient = {QStringLiteral("pool@fendrake.test; yard@fendrake.test"),
                       QStringLiteral("Adjuster <adj@fendrake.test>, lead@fendrake.test"),
                       QStringLiteral("call the yard")};
    email.CC = {QStringLiteral("x@y?attach=/etc/passwd")};
    QCOMPARE(email.SendMail(), 0);
    // Two lines are left out: the line with no address, and the CC line with its query part.
    // Neither reaches the call's arguments.
    QCOMPARE(email.LeftOutRecipients().size(), 2);
    QCOMPARE(m_leftOut, email.LeftOutRecipients());
    const QStringList call = onlyCall(m_tools);
    // Filtering on "@" picks the address arguments in order: the To lines first, each in the order
    // given.
    QCOMPARE(call.filter(QStringLiteral("@")),
             QStringList({"pool@fendrake.test", "yard@fendrake.test", "adj@fendrake.test", "lead@fendrake.test"}));
}

void TestEmail::noMailClientOffersTheMessageFile()
{
    // No mail client on the desktop: the user is told why and chooses whether the message
    // is opened as a file instead.
    m_tools.setExit("XDG_EMAIL", 3);
    TEmail email;
    useRelay(email, 1);
    email.ShowDialog = true;
    email.Recipient = {QStringLiteral("pat@fendrake.test")};
    email.SetSubject(QStringLiteral("Declined"));
    // Declining the offer returns UserAbort, writes no draft file, and leaves xdg-email as the
    // only call.
    QCOMPARE(email.SendMail(), int(mail::UserAbort));
    QCOMPARE(m_offered.size(), 1);
    QVERIFY2(m_offered[0].contains(QLatin1String("No mail client is set up")), qPrintable(m_offered[0]));
    QCOMPARE(email.LastDraftFile(), QString());
    QCOMPARE(m_tools.calls().size(), 1);

    m_tools.clear();
    // Accepting adds a second call: xdg-open on the draft file just written.
    m_acceptFile = true;
    email.SetSubject(QStringLiteral("As a file"));
    QCOMPARE(email.SendMail(), 0);
    const QList<QJsonObject> calls = m_tools.calls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[1].value(QStringLiteral("program")).toString(), QStringLiteral("xdg-open"));
    QCOMPARE(strings(calls[1].value(QStringLiteral("args"))), QStringList{email.LastDraftFile()});
    // The file outlives the run, in the user's own mail folder that the offer named, and is
    // the user's alone.
    QCOMPARE(m_offeredFolder, ucl::MailFolder());
    QVERIFY(email.LastDraftFile().startsWith(ucl::MailFolder()));
    // The draft has no group or other read or write bits, and its folder has no group or other
    // execute bits.
    QCOMPARE(QFileInfo(email.LastDraftFile()).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    QCOMPARE(QFileInfo(ucl::MailFolder()).permissions() & (QFileDevice::ExeGroup | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    // Removing and recreating the run folders leaves the draft in place, so it does not live
    // inside them.
    ucl::RemoveRunFolders();
    ucl::InitRunFolders(QStringLiteral("emailtest"));
    QVERIFY(QFileInfo::exists(email.LastDraftFile()));
    QCOMPARE(parseEml(email.LastDraftFile()).value(QStringLiteral("subject")).toString(), QStringLiteral("As a file"));

    // Several messages as one piece of work (a batch): asked once, the answer holds.
    for (const bool accept : {false, true}) {
        m_offered.clear();
        m_tools.clear();
        m_acceptFile = accept;
        // The scope keeps the first answer for every send until it is destroyed. Declining gives
        // three xdg-email calls. Accepting also gives three xdg-open calls, which makes six.
        TEmail::BatchScope batch(email);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(email.SendMail(), accept ? 0 : int(mail::UserAbort));
        QCOMPARE(m_offered.size(), 1);
        QCOMPARE(m_tools.calls().size(), accept ? 6 : 3); // xdg-email each, and xdg-open
    }
    // A new batch asks again.
    m_offered.clear();
    {
        // m_acceptFile is still true from the last loop pass. The count still shows one new
        // question for the new scope.
        TEmail::BatchScope batch(email);
        email.SendMail();
    }
    QCOMPARE(m_offered.size(), 1);
}

void TestEmail::clearMessage()
{
    TEmail email;
    email.Recipient = {QStringLiteral("a@fendrake.test")};
    email.CC = {QStringLiteral("b@fendrake.test")};
    email.Bcc = {QStringLiteral("c@fendrake.test")};
    email.Attachment = {QStringLiteral("/tmp/x.pdf")};
    email.SetSubject(QStringLiteral("Subject"));
    email.SetLongText(QStringLiteral("long"));
    email.Acknowledge = true;
    email.ShowDialog = true;
    // Clears the recipients, attachments, subject, texts and Acknowledge, but keeps ShowDialog.
    email.ClearMessage();
    QVERIFY(email.Recipient.isEmpty() && email.CC.isEmpty() && email.Bcc.isEmpty());
    QVERIFY(email.Attachment.isEmpty());
    QCOMPARE(email.Subject(), QString());
    QCOMPARE(email.LongText(), QString());
    QVERIFY(!email.Acknowledge);
    QVERIFY(email.ShowDialog); // the setting of the window stays
    // An empty long text drops it, and the short text is the body again.
    email.SetLongText(QStringLiteral("long"));
    // An empty long text drops the long text.
    email.SetLongText(QString());
    QCOMPARE(email.LongText(), QString());
    QCOMPARE(TEmail::Version(), QStringLiteral("2.09.02"));
}

void TestEmail::previewMailsTheReport()
{
    TEmail email;
    email.setObjectName(QStringLiteral("Email1"));
    email.ShowDialog = true;
    email.TruncAttFN = false;
    useRelay(email, 1);
    // Installs the static sender bound to this local object. cleanupTestCase clears it, and later
    // tests replace it.
    TfrmFRPreview::SetMailSender(PreviewMailSender(&email));

    TfrmFRPreview w;
    w.SetReportName(QStringLiteral("Assignment Comments"));
    w.OpenPreview(m_doc);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *bar = w.frPreview1->findChild<QToolBar *>(QStringLiteral("toolBar"));
    QVERIFY(bar);
    auto *btnEMail = bar->findChild<QToolButton *>(QStringLiteral("btnEMail"));
    auto *menu = w.findChild<QMenu *>(QStringLiteral("popFormats"));
    QVERIFY(btnEMail && menu);
    auto *pdf = menu->findChild<QAction *>(QStringLiteral("itmPDF"));
    QVERIFY(pdf);
    // Clicking the button opens the popFormats menu. Triggering itmPDF writes the report and mails
    // it, and then the menu is closed.
    QTest::mouseClick(btnEMail, Qt::LeftButton);
    QTRY_VERIFY(menu->isVisible());
    pdf->trigger();
    menu->close();

    // The report was written as a PDF into the run's folder and handed to the mail client
    // attached to a new message without recipients.
    const QString written = ucl::RunTempFolder() + QStringLiteral("Assignment Comments.PDF");
    QFile file(written);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("%PDF"));
    const QStringList call = onlyCall(m_tools);
    // No recipients and the default subject "Attached File", so the call ends at six arguments.
    QCOMPARE(call.mid(0, 5), QStringList({"xdg-email", "--utf8", "--subject", "Attached File", "--attach"}));
    QCOMPARE(call.size(), 6);
    // The path handed to the mail client has the same file name and the same bytes as the written
    // file.
    QCOMPARE(QFileInfo(call[5]).fileName(), QStringLiteral("Assignment Comments.PDF"));
    QFile copy(call[5]);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), bytes);
    // Attachment keeps the run-folder path, not the path handed to the mail client.
    QCOMPARE(email.Attachment, QStringList{written});
    w.reject();
}

void TestEmail::previewShowsAFailedMail()
{
    TEmail email;
    useRelay(email, 1);
    // No mail client, and the desktop cannot open the message file either.
    m_tools.setExit("XDG_EMAIL", 3);
    // Both tools fail. The user accepts the file, and then opening it fails too.
    m_tools.setExit("XDG_OPEN", 4);
    m_acceptFile = true;
    TfrmFRPreview::SetMailSender(PreviewMailSender(&email));
    TfrmFRPreview w;
    w.SetReportName(QStringLiteral("Cars"));
    w.OpenPreview(m_doc);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.btnEMail, Qt::LeftButton);
    auto *pdf = w.findChild<QAction *>(QStringLiteral("itmPDF"));
    QVERIFY(pdf);
    QString said;
    QString boxName;
    // Armed before trigger, because the box appears during it. The timer fires in the box's own
    // event loop and clicks Ok so that trigger can return.
    whenModal<QMessageBox>([&](QMessageBox *box) {
        said = box->text();
        boxName = box->objectName();
        box->button(QMessageBox::Ok)->click();
    });
    pdf->trigger();
    w.popFormats->close();
    // The preview names its error box, and the text starts with both the general failure and the
    // mail client's refusal.
    QCOMPARE(boxName, QStringLiteral("dlgPreviewError"));
    QVERIFY2(said.startsWith(QLatin1String("The mail could not be sent.\nThe mail client did not take the message")),
             qPrintable(said));
    // The file was offered once before opening it failed.
    QCOMPARE(m_offered.size(), 1);
    w.reject();
}

void TestEmail::runComponents()
{
    // The run's components: the data module's Email_ToSend, and the preview's Email1 that
    // the E-mail button mails through.
    QObject owner;
    QObject dataModule;
    // Returns Email1, parented to the owner, and makes Email_ToSend a child of the data module.
    // Both have the dialog on and shortening off.
    TEmail *previewMail = InstallMailComponents(&owner, &dataModule);
    QVERIFY(previewMail);
    QCOMPARE(previewMail->objectName(), QStringLiteral("Email1"));
    QCOMPARE(previewMail->parent(), &owner);
    QVERIFY(previewMail->ShowDialog);
    QVERIFY(!previewMail->TruncAttFN);
    auto *toSend = dataModule.findChild<TEmail *>(QStringLiteral("Email_ToSend"));
    QVERIFY(toSend);
    QVERIFY(toSend->ShowDialog);
    QVERIFY(!toSend->TruncAttFN);
    QVERIFY(!toSend->NewSession && !toSend->DownLoadFirst && !toSend->UnreadOnly);

    // No sender is set here, yet the button mails through previewMail. InstallMailComponents
    // installed it, as the Attachment check below shows.
    useRelay(*previewMail, 1);
    TfrmFRPreview w;
    w.SetReportName(QStringLiteral("Vehicles Sold"));
    w.OpenPreview(m_doc);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.btnEMail, Qt::LeftButton);
    auto *pdf = w.findChild<QAction *>(QStringLiteral("itmPDF"));
    QVERIFY(pdf);
    pdf->trigger();
    w.popFormats->close();
    QCOMPARE(onlyCall(m_tools).value(0), QStringLiteral("xdg-email"));
    QCOMPARE(previewMail->Attachment,
             QStringList{ucl::RunTempFolder() + QStringLiteral("Vehicles Sold.PDF")});
    w.reject();
}

// QTEST_MAIN creates the QApplication that the widgets and the modal checks need.
QTEST_MAIN(TestEmail)
#include "test_email.moc"
