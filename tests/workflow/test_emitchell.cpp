// The claims import window against the stand-in claims site and the real application server
// (the network's account comes from there): a whole import, a claim not found, a refused
// sign-in, a page that never completes, Cancel, and pictures that lead away from the site;
// as root, a browser whose sandbox is not switched off is refused.

#include "../frame/test_editbase_session.h"
#include "claimssitepeer.h"

#include "frame/appuser.h"
#include "workflow/frmemitchell.h"

#include <QCheckBox>
#include <QDate>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

using fk::test::LoggedInSession;

namespace {

const QString kUser = QStringLiteral("claims-fixture");
const QString kPassword = QStringLiteral("Fixture-Claims-Pw-1");
// The claim number holds a space, an ampersand and a slash so that the search check in
// importsEstimatesAndPictures can prove each one is percent-encoded: "24-0042 A&B/7" must reach
// the site as "24-0042%20A%26B%2F7".
const QString kClaim = QStringLiteral("24-0042 A&B/7");

} // namespace

// Qt Test runs the private slots in the order they are declared, with init before each one. So a
// single window, site peer and work folder serve every test, and a test that changes shared
// settings puts them back before it verifies anything.
class TestEmitchell : public QObject
{
    Q_OBJECT

    LoggedInSession m_s;
    // The peer is built with kUser and kPassword, so a sign-in succeeds only when the database row
    // sent by setAccountPassword carries the same pair. Its request log, cleared in init, is what
    // the tests inspect.
    std::unique_ptr<ClaimsSitePeer> m_site;
    std::unique_ptr<TfrmEmitchell> m_window;
    // The work folder is emptied of files in init, so every file check sees only the current run's
    // downloads.
    QTemporaryDir m_folder;
    // Holds the id of network TARN as text, because it is passed as the $1 parameter in the SQL
    // statements.
    QString m_tarn;

    // This is an upsert keyed on network_id. On a conflict only base_url and account_password
    // change, so account_name and organization_code keep the values from the first insert.
    // signInRefused uses it to put in a wrong password and then to restore the right one.
    void setAccountPassword(const QString &password)
    {
        m_s.harness.exec(
            QStringLiteral("insert into mossbridge.nw_claims_site (network_id, base_url, "
                           "organization_code, account_name, account_password) "
                           "values ($1, $2, 'AP', $3, $4) on conflict (network_id) do update "
                           "set base_url = excluded.base_url, account_password = "
                           "excluded.account_password"),
            {m_tarn, m_site->baseUrl(), kUser, password});
    }

    // Shows the window for the claim, presses "Go" and waits until the window has closed
    // itself; false when it is still open after timeoutMs.
    bool runImport(const QString &claim, const std::function<void()> &whileRunning = {},
                   int timeoutMs = 60000)
    {
        m_window->SetClaimNumber(claim);
        m_window->SetWorkFolder(m_folder.path());
        m_window->open();
        // If the window never gets exposed, or Go is missing or disabled, the function returns
        // false without clicking, and the caller's QVERIFY reports it.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return false;
        auto *go = m_window->findChild<QPushButton *>(QStringLiteral("Button1"));
        if (!go || !go->isEnabled())
            return false;
        QSignalSpy finished(m_window.get(), &QDialog::finished);
        go->click();
        // Runs after the click, while the import is in progress. cancelEndsARunAtOnce uses it to
        // press Cancel mid-run.
        if (whileRunning)
            whileRunning();
        return !finished.isEmpty() || finished.wait(timeoutMs);
    }

    // Gives the texts of the session's recorded messages in the order they were shown, so QCOMPARE
    // can match them exactly, including their count.
    QStringList messages() const
    {
        QStringList texts;
        for (const auto &m : m_s.messages.messages)
            texts << m.text;
        return texts;
    }

    QString file(const QString &name) const { return m_folder.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QVERIFY(m_s.login());
        // The id of the TARN network is read from the first row and column and then copied into
        // the user's NetworkID. The window therefore reads TARN's claims-site account.
        m_tarn =
            m_s.harness
                .query(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"))
                .value(0)
                .value(0);
        qvUser().NetworkID = m_tarn.toInt();
        m_site = std::make_unique<ClaimsSitePeer>(kUser, kPassword);
        // A port above zero means the peer is listening. Its baseUrl is needed for the row that
        // setAccountPassword writes next.
        QVERIFY(m_site->port() > 0);
        setAccountPassword(kPassword);
        m_window = std::make_unique<TfrmEmitchell>();
    }

    void cleanupTestCase()
    {
        // The window is destroyed before its network's account row is deleted.
        m_window.reset();
        m_s.harness.exec(
            QStringLiteral("delete from mossbridge.nw_claims_site where network_id = $1"),
            {m_tarn});
    }

    void init()
    {
        m_s.messages.messages.clear();
        m_site->clearLog();
        for (const QString &name : QDir(m_folder.path()).entryList(QDir::Files))
            QFile::remove(file(name));
    }

    // As root the engine cannot start its sandbox and would end the program trying: unless
    // the sandbox is switched off, the window says so and shows without a browser, and the
    // program goes on. Switched off, the next showing has its browser.
    void asRootTheBrowserWaitsForItsSandboxSwitch()
    {
        if (::geteuid() != 0)
            QSKIP("the rule holds for root only");
        // The original value of the variable is saved, and the variable is removed for this
        // showing only.
        const QByteArray switched = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        m_window->open();
        const bool exposed = QTest::qWaitForWindowExposed(m_window.get());
        // The variable is restored before QVERIFY, because a failing QVERIFY returns at once. If
        // the variable was unset or empty before, it is set to "1" so that later showings get a
        // browser.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", switched.isEmpty() ? QByteArray("1") : switched);
        QVERIFY(exposed);
        QCOMPARE(messages(), QStringList{QStringLiteral(
                                 "The embedded browser cannot be started (its sandbox does not "
                                 "run under the root account: start the program as an "
                                 "ordinary user).")});
        // Without a sandbox switch the window shows no WebBrowser1 child at all.
        QVERIFY(!m_window->findChild<QWidget *>(QStringLiteral("WebBrowser1")));
        m_window->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();

        // The messages are cleared so that the second showing is judged on its own.
        m_s.messages.messages.clear();
        m_window->open();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QCOMPARE(messages(), QStringList());
        QVERIFY(m_window->findChild<QWidget *>(QStringLiteral("WebBrowser1")));
        m_window->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    }

    // The estimates and the three pictures arrive in the work folder; the account travels in
    // the sign-in form only, the claim number arrives whole, the search runs up to today.
    void importsEstimatesAndPictures()
    {
        QVERIFY(runImport(kClaim));
        QCOMPARE(messages(), QStringList());
        QCOMPARE(m_window->result(), int(QDialog::Accepted));
        QCOMPARE(m_window->CurrentState(), TfrmEmitchell::stDone);

        // The file names are the ones the peer serves for this claim; the window saves them under
        // the work folder.
        QCOMPARE(m_window->PdfPath(), file(QStringLiteral("E5123_estimate.pdf")));
        QFile pdf(m_window->PdfPath());
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.readAll().startsWith("%PDF-"));
        QCOMPARE(m_window->TextPath(), file(QStringLiteral("Est132AP5123.txt")));
        QFile text(m_window->TextPath());
        QVERIFY(text.open(QIODevice::ReadOnly));
        QVERIFY(text.readAll().startsWith("ESTIMATE 5123"));
        QCOMPARE(m_window->Pictures(), (QStringList{file(QStringLiteral("Photo_1.jpg")),
                                                    file(QStringLiteral("Photo_2.jpg")),
                                                    file(QStringLiteral("Photo_3.jpg"))}));
        for (const QString &picture : m_window->Pictures())
            QCOMPARE(QImage(picture).size(), QSize(320, 240));

        // The first request must be the POST to /session.asp, so sign-in comes before any search
        // or download.
        const QList<QJsonObject> requests = m_site->requests();
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.first().value(QStringLiteral("method")).toString(),
                 QStringLiteral("POST"));
        QCOMPARE(requests.first().value(QStringLiteral("path")).toString(),
                 QStringLiteral("/session.asp"));
        // The date is formatted without leading zeros and then percent-encoded, so its slashes
        // become %2F, just as the claim's slash does.
        const QString today = QString::fromLatin1(
            QUrl::toPercentEncoding(QDate::currentDate().toString(QStringLiteral("M/d/yyyy"))));
        bool searched = false;
        for (const QJsonObject &r : requests) {
            const QString path = r.value(QStringLiteral("path")).toString();
            // Neither the account name nor the password may appear in any request path.
            QVERIFY2(!path.contains(kPassword) && !path.contains(kUser), qPrintable(path));
            if (path.startsWith(QStringLiteral("/search/"))) {
                searched = true;
                QVERIFY2(path.contains(QStringLiteral("sClaim_string=24-0042%20A%26B%2F7&")),
                         qPrintable(path));
                QVERIFY2(path.contains(QStringLiteral("sDate1_datetime=") + today + u'&'),
                         qPrintable(path));
            }
            // Every picture download from the site must carry the session cookie.
            if (path.startsWith(QStringLiteral("/GetImageStoreFile.asp")))
                QVERIFY2(r.value(QStringLiteral("session")).toBool(), qPrintable(path));
        }
        QVERIFY(searched);

        // The next showing hands nothing of this run on.
        m_window->open();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(m_window->Pictures().isEmpty());
        QVERIFY(m_window->PdfPath().isEmpty());
        QVERIFY(m_window->TextPath().isEmpty());
        m_window->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        QCOMPARE(m_window->result(), int(QDialog::Rejected));
    }

    void claimNotFound()
    {
        // An unknown claim closes the window with a single message and writes no file.
        QVERIFY(runImport(QStringLiteral("NO-SUCH-9")));
        QCOMPARE(messages(), QStringList{QStringLiteral("Did not find RO# NO-SUCH-9")});
        QVERIFY(m_window->Pictures().isEmpty());
        QVERIFY(m_window->PdfPath().isEmpty());
        QVERIFY(QDir(m_folder.path()).entryList(QDir::Files).isEmpty());
    }

    void signInRefused()
    {
        // The right password is restored before the verifications, so that the later tests still
        // sign in.
        setAccountPassword(QStringLiteral("not-the-password"));
        const bool closed = runImport(kClaim);
        setAccountPassword(kPassword);
        QVERIFY(closed);
        QCOMPARE(messages(),
                 QStringList{QStringLiteral(
                     "The claims site refused the sign-in of your network's account.")});
        // After a refused sign-in, no search request may reach the site.
        for (const QJsonObject &r : m_site->requests())
            QVERIFY(
                !r.value(QStringLiteral("path")).toString().startsWith(QStringLiteral("/search/")));
        QVERIFY(m_window->Pictures().isEmpty());
    }

    // The search result of "SLOW-1" never finishes loading.
    void aPageThatNeverCompletesEndsAtTheTimeOut()
    {
        // The timeout is cut to 4 seconds and set back to 300 before any check. The 30-second wait
        // leaves room for the window to close on its own.
        m_window->TimeoutSeconds = 4;
        QElapsedTimer clock;
        clock.start();
        const bool closed = runImport(QStringLiteral("SLOW-1"), {}, 30000);
        m_window->TimeoutSeconds = 300;
        QVERIFY(closed);
        // 3800 ms is 4000 ms less 5%.
        QVERIFY(clock.elapsed() >= 3800); // a coarse timer may end 5% early
        QCOMPARE(messages(),
                 QStringList{QStringLiteral("The claims site did not finish within 4 seconds; the "
                                            "import was stopped.")});
        // Even a stopped run ends in stDone, with no pictures.
        QCOMPARE(m_window->CurrentState(), TfrmEmitchell::stDone);
        QVERIFY(m_window->Pictures().isEmpty());
    }

    void cancelEndsARunAtOnce()
    {
        // Cancel is pressed only once the peer has logged a search request, which may take up to
        // 30 seconds. The window then has 5000 ms to close.
        const bool closed = runImport(
            QStringLiteral("SLOW-1"),
            [&] {
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        for (const QJsonObject &r : m_site->requests())
                            if (r.value(QStringLiteral("path"))
                                    .toString()
                                    .startsWith(QStringLiteral("/search/")))
                                return true;
                        return false;
                    },
                    30000));
                m_window->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
            },
            5000);
        QVERIFY(closed);
        QCOMPARE(m_window->result(), int(QDialog::Rejected));
        // A cancelled run is rejected and shows no message.
        QCOMPARE(messages(), QStringList());
        QVERIFY(m_window->Pictures().isEmpty());
    }

    // "FOREIGN-1": no estimates; its first picture is on another host (refused: the session
    // cookie never goes there), its second is missing on the site, its third arrives as
    // picture 3.
    void picturesAwayFromTheSiteAreRefused()
    {
        QVERIFY(runImport(QStringLiteral("FOREIGN-1")));
        QCOMPARE(messages(), (QStringList{QStringLiteral("Did not find PDF Estimate."),
                                          QStringLiteral("Did not find Text Estimate.")}));
        QCOMPARE(m_window->Pictures(), QStringList{file(QStringLiteral("Photo_3.jpg"))});
        QVERIFY(!QFileInfo::exists(file(QStringLiteral("Photo_1.jpg"))));
        QVERIFY(m_window->PdfPath().isEmpty());
        QVERIFY(m_window->TextPath().isEmpty());
        // Requests the peer logs under host localhost:<port> are the ones for the foreign picture,
        // and none of them may carry the session.
        const QString foreign = QStringLiteral("localhost:%1").arg(m_site->port());
        for (const QJsonObject &r : m_site->requests())
            if (r.value(QStringLiteral("host")).toString() == foreign)
                QVERIFY(!r.value(QStringLiteral("session")).toBool());
    }

    // Only the network's own sessions read its account.
    void theAccountIsTheNetworksOwn()
    {
        // These are connections under the two networks' own roles. TARN sees exactly its one row,
        // the other network sees none, and even TARN's update of the password throws SqlError.
        fk::test::PgConnection tarn(
            m_s.harness.networkConninfo(QStringLiteral("mossbridge_net_tarn")));
        fk::test::PgConnection mosb(
            m_s.harness.networkConninfo(QStringLiteral("mossbridge_net_mosb")));
        const QString sql = QStringLiteral("select account_name from mossbridge.nw_claims_site");
        QCOMPARE(tarn.query(sql), (QList<QStringList>{{kUser}}));
        QCOMPARE(mosb.query(sql), QList<QStringList>());
        QVERIFY_THROWS_EXCEPTION(fk::test::SqlError,
                                 tarn.exec(QStringLiteral("update mossbridge.nw_claims_site set "
                                                          "account_password = 'x'")));
    }
};

QTEST_MAIN(TestEmitchell)
#include "test_emitchell.moc"
