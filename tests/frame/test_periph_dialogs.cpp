// The clock rule and synchronisation with an injected command runner, the time-server
// dialog, the change-password checks and the shortcut creator, driven offscreen.

#include "frame/clocksync.h"
#include "frame/frmchangepassword.h"
#include "frame/frmshortcutinfo.h"
#include "frame/shortcutlink.h"
#include "frame/ucl/debuglog.h"
#include "frame/ucl/files.h"
#include "platform/settings/inifile.h"
#include "test_periph_modal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What the runner answers for timedatectl, and what it was asked.
struct FakeTimeService
{
    // Any value other than "missing" becomes the output of every call whose arguments contain
    // "show". The value "missing" makes every call fail as if the program could not be launched.
    QString show;       // output of "timedatectl show", or "missing": not started
    // Used for every call whose arguments lack "show", which the fake treats as the set-ntp
    // request. A non-zero value also fills errorText.
    int setNtpExit = 0; // exit code of "set-ntp true"
    // Each call is appended as the program followed by its arguments, joined by single spaces, so
    // tests compare whole command lines such as "timedatectl " + kShow.
    QStringList commands;

    // The returned runner captures this, so the FakeTimeService must outlive the TClockSync
    // holding it. Each test keeps both as locals in the same scope.
    TCommandRunner runner()
    {
        return [this](const QString &program, const QStringList &arguments) {
            // Recorded before any failure branch, so even a launch that "fails" appears in
            // commands; that is why the "no timedatectl" row still expects both command lines.
            commands << (QStringList{program} + arguments).join(u' ');
            TCommandResult r;
            // Returns before started is set to true, so the result carries only the error text and
            // the default fields of TCommandResult.
            if (show == QLatin1String("missing")) {
                r.errorText = QStringLiteral("No such file or directory");
                return r;
            }
            r.started = true;
            // The only distinction the fake makes: any call naming "show" is the status query, and
            // every other call is answered as set-ntp.
            if (arguments.contains(QStringLiteral("show"))) {
                r.exitCode = 0;
                r.output = show;
            } else {
                r.exitCode = setNtpExit;
                if (setNtpExit != 0)
                    r.errorText = QStringLiteral("Interactive authentication required.");
            }
            return r;
        };
    }
};

// Yields an empty string when the file cannot be opened, so checks on a missing launcher fail on
// comparison rather than on access.
QString readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Returns the text after "key=" on the first line that starts with it, or an empty string. For
// example, the line "Exec=/p/fendrake /HOST:srv" with key "Exec" gives mid(5) = "/p/fendrake
// /HOST:srv".
QString desktopValue(const QString &desktopFile, const QString &key)
{
    const QStringList lines = readFile(desktopFile).split(u'\n');
    for (const QString &line : lines) {
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return QString();
}

void writeFile(const QString &name, const QByteArray &data)
{
    // Creates missing parent folders first, so nested paths such as server/reports/list.frf can be
    // written in one call.
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Argument strings only; tests prefix "timedatectl " to match the lines FakeTimeService records.
const QString kShow = QStringLiteral("show --property=NTP --property=NTPSynchronized");
const QString kSetNtp = QStringLiteral("--no-ask-password set-ntp true");

} // namespace

// Each private slot is one test. All tests share m_dir, so every test uses its own file names or
// tags (for example clock-<row>.INI, copy-<row>, refuse-<row>) to keep their files apart.
class TestPeriphDialogs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A program folder with a program, its INI file and a sub-folder.
    TShortcutInfoEnv makeEnv(const QString &tag, QStringList *started = nullptr)
    {
        // One folder per tag, so the shortcut tests never see each other's copies, INI files or
        // launchers.
        const QString base = m_dir.filePath(tag);
        writeFile(base + QStringLiteral("/server/fendrake"), "#!/bin/true\n");
        // ConnCount=0 means the INI offers no connection lines, so the dialog falls back to the
        // line built from currentHost and currentPort.
        writeFile(base + QStringLiteral("/server/fendrake.INI"), "[General]\nConnCount=0\n");
        writeFile(base + QStringLiteral("/server/reports/list.frf"), "report");
        TShortcutInfoEnv env;
        env.programFile = base + QStringLiteral("/server/fendrake");
        env.programName = QStringLiteral("Fendrake");
        env.iniFile = base + QStringLiteral("/server/fendrake.INI");
        // Ends with a slash; tests append file names directly, as in targetFolder + "fendrake".
        env.targetFolder = base + QStringLiteral("/local/Fendrake/");
        env.desktopFolder = base + QStringLiteral("/Desktop");
        // These two values produce the fallback line "Live /HOST:live.example.org /PORT:9201" that
        // the combo box shows at first.
        env.currentHost = QStringLiteral("live.example.org");
        env.currentPort = 9201;
        // Fixed keeps "Copy to local drive" enabled; driveTypes shows that Other disables it.
        env.driveType = TDriveType::Fixed;
        // Nothing is launched. The program and its arguments are appended to *started when a list
        // was given, and success is always reported.
        env.startProgram = [started](const QString &program, const QStringList &arguments) {
            if (started)
                *started << program << arguments;
            return true;
        };
        return env;
    }

private slots:
    // Every test writes below m_dir, so a failed temporary directory stops the run here.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // --- clock ------------------------------------------------------------------------------

    void clockDecision_data()
    {
        // Rows at +300 and -300 expect nothing done, while +301 and -301 act, so only a difference
        // of more than 300 seconds in either direction triggers anything.
        QTest::addColumn<int>("offset"); // server minus local, seconds
        QTest::addColumn<QString>("timeServer");
        QTest::addColumn<QString>("show");
        QTest::addColumn<int>("setNtpExit");
        // -1 stands for an empty optional from CheckClock.
        QTest::addColumn<int>("outcome"); // -1: nothing done
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<bool>("dialog");

        // Status output reporting the time service as off, so the sync goes on to request set-ntp.
        const QString ntpOff = QStringLiteral("NTP=no\nNTPSynchronized=no\n");
        QTest::newRow("exactly 5 min ahead")
            << 300 << "ntp.example.org" << ntpOff << 0 << -1 << QStringList{} << false << false;
        QTest::newRow("exactly 5 min behind")
            << -300 << "" << ntpOff << 0 << -1 << QStringList{} << false << false;
        // Without a configured time server, no command is run at all and the dialog hook fires
        // once.
        QTest::newRow("5 min 1 s, no server: dialog")
            << 301 << "" << ntpOff << 0 << int(TClockSync::DialogShown) << QStringList{} << false
            << true;
        QTest::newRow("behind, service accepts")
            << -301 << "ntp.example.org" << ntpOff << 0 << int(TClockSync::Requested)
            << QStringList{"timedatectl " + kShow, "timedatectl " + kSetNtp} << false << false;
        // Exit code 1 from set-ntp yields Refused and a warning that must contain the advice text
        // for the server.
        QTest::newRow("no right to set the clock")
            << 3600 << "ntp.example.org" << ntpOff << 1 << int(TClockSync::Refused)
            << QStringList{"timedatectl " + kShow, "timedatectl " + kSetNtp} << true << false;
        // The fake fails every launch here, yet both command lines are recorded. The warning must
        // also start with "Unable to start program timedatectl".
        QTest::newRow("no timedatectl")
            << 3600 << "ntp.example.org"
            << "missing" << 0 << int(TClockSync::NotStarted)
            << QStringList{"timedatectl " + kShow, "timedatectl " + kSetNtp} << true << false;
        // With NTP=yes only the status query runs; NTPSynchronized then chooses between
        // AlreadySynchronised and InProgress.
        QTest::newRow("service keeps the clock, synchronised")
            << 400 << "ntp.example.org"
            << "NTP=yes\nNTPSynchronized=yes\n"
            << 0 << int(TClockSync::AlreadySynchronised) << QStringList{"timedatectl " + kShow}
            << false << false;
        QTest::newRow("service keeps the clock, synchronising")
            << 400 << "ntp.example.org"
            << "NTP=yes\nNTPSynchronized=no\n"
            << 0 << int(TClockSync::InProgress) << QStringList{"timedatectl " + kShow} << false
            << false;
    }
    void clockDecision()
    {
        QFETCH(int, offset);
        QFETCH(QString, timeServer);
        QFETCH(QString, show);
        QFETCH(int, setNtpExit);
        QFETCH(int, outcome);
        QFETCH(QStringList, commands);
        QFETCH(bool, warned);
        QFETCH(bool, dialog);

        // One INI per row, named from the data tag with spaces turned into underscores, for
        // example clock-no_timedatectl.INI.
        settings::IniFile ini(m_dir.filePath(
            QStringLiteral("clock-%1.INI").arg(QTest::currentDataTag()).replace(u' ', u'_')));
        ini.WriteString(QStringLiteral("General"), QStringLiteral("TimeServer"), timeServer);
        FakeTimeService service{show, setNtpExit, {}};
        QStringList warnings;
        int dialogs = 0;
        TClockSync::Hooks hooks;
        // Hooks that only record, so no widget appears: warnings collects the warning texts and
        // dialogs counts the dialog requests.
        hooks.warning = [&warnings](const QString &, const QString &text) { warnings << text; };
        hooks.showDialog = [&dialogs](TClockSync &) { ++dialogs; };
        TClockSync sync(&ini, service.runner(), hooks);

        // The local clock in UTC; the server's value arrives marked as local time.
        const QDateTime local(QDate(2026, 3, 29), QTime(1, 0, 0), Qt::UTC);
        // Only the date and time fields are carried over to server, so its wall reading is local's
        // plus offset: 301 gives 01:05:01 against 01:00:00.
        const QDateTime serverWall = local.addSecs(offset);
        const QDateTime server(serverWall.date(), serverWall.time(), Qt::LocalTime);
        const std::optional<TClockSync::Outcome> done = sync.CheckClock(server, local);
        QCOMPARE(done ? int(*done) : -1, outcome);
        QCOMPARE(service.commands, commands);
        QCOMPARE(!warnings.isEmpty(), warned);
        QCOMPARE(dialogs, dialog ? 1 : 0);
        // The advice text is built from the same server setting the row wrote, including the empty
        // one.
        if (warned)
            QVERIFY(warnings.first().contains(TClockSync::AdviceText(timeServer)));
        if (show == QLatin1String("missing"))
            QVERIFY(
                warnings.first().startsWith(QStringLiteral("Unable to start program timedatectl")));
    }

    // Within the window nothing is logged and false comes back; past it, true comes back and one
    // fixed line is logged.
    void clockCheckBeforeSignInLogs()
    {
        settings::IniFile ini(m_dir.filePath(QStringLiteral("signin.INI")));
        FakeTimeService service{QStringLiteral("NTP=no\n"), 0, {}};
        TClockSync sync(&ini, service.runner(), {});
        const QDateTime now(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
        // A marker line, so the next comparison shows whether CheckClockBeforeSignIn logged
        // anything.
        ucl::DebugLog(QStringLiteral("before"));
        // A difference of 299 seconds lies inside the 300-second window, so the last debug line
        // must still be the marker.
        QVERIFY(!sync.CheckClockBeforeSignIn(now.addSecs(299), now));
        QCOMPARE(ucl::LastDebugLine(), QStringLiteral("before"));
        QVERIFY(sync.CheckClockBeforeSignIn(now.addSecs(-301), now));
        QCOMPARE(ucl::LastDebugLine(),
                 QStringLiteral("Time difference between User Client Time and Data Server Time "
                                "is more then 5 min. Time Synchronization procedure was started."));
    }

    // Empty setting: the dialog; Configure stores the server; the next check needs no dialog.
    void timeSynchronizeDialog()
    {
        const QString iniName = m_dir.filePath(QStringLiteral("timesync.INI"));
        settings::IniFile ini(iniName);
        FakeTimeService service{QStringLiteral("NTP=no\nNTPSynchronized=no\n"), 0, {}};
        // The widget hooks, so SyncClock really shows TdlgTimeSynchronize, which the action below
        // drives.
        TClockSync::Hooks hooks = WidgetClockSyncHooks();
        TClockSync sync(&ini, service.runner(), hooks);

        QString server, prompt, caption;
        bool cancelledFirst = false;
        // Registered before SyncClock, which blocks while the dialog runs; the action fires from
        // the timer inside that modal loop.
        whenShown<TdlgTimeSynchronize>([&](TdlgTimeSynchronize *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Synchronize Time"));
            QCOMPARE(d->lblServer->text(), QString());
            QVERIFY(!d->btnSynchronize->isEnabled());
            QCOMPARE(d->lblService->text(),
                     QStringLiteral("Network time synchronisation is off on this workstation."));
            // Cancelling the input box changes nothing.
            whenShown<QInputDialog>([](QInputDialog *box) { box->reject(); });
            d->btnConfigure->click();
            // After the cancelled box, the server label must still be empty and Synchronize still
            // disabled.
            cancelledFirst = !d->btnSynchronize->isEnabled() && d->lblServer->text().isEmpty();
            // Records the caption, the prompt and the proposed initial value before replacing that
            // value and accepting.
            whenShown<QInputDialog>([&](QInputDialog *box) {
                caption = box->windowTitle();
                prompt = box->labelText();
                server = box->textValue();
                box->setTextValue(QStringLiteral("ntp.example.org"));
                box->accept();
            });
            d->btnConfigure->click();
            QCOMPARE(d->lblServer->text(), QStringLiteral("ntp.example.org"));
            QVERIFY(d->btnSynchronize->isEnabled());
            // Drops any commands run before the click, so the comparison after SyncClock sees only
            // what Synchronize caused.
            service.commands.clear();
            d->btnSynchronize->click();
        });
        // SyncClock returns only after the dialog's run ends, which here follows the Synchronize
        // click.
        QCOMPARE(sync.SyncClock(), TClockSync::DialogShown);
        QVERIFY(cancelledFirst);
        QCOMPARE(caption, QStringLiteral("Server"));
        QCOMPARE(prompt, QStringLiteral("Input time server address:"));
        QCOMPARE(server, TdlgTimeSynchronize::ProposedServer());
        // "Syncrhonize Now" asked the service to synchronise.
        QCOMPARE(service.commands, (QStringList{"timedatectl " + kShow, "timedatectl " + kSetNtp}));
        // Reads the file from disk, so the server chosen in the input box must already be written
        // through, not merely held in memory.
        QVERIFY(readFile(iniName).contains(QStringLiteral("TimeServer=ntp.example.org")));

        // The next start finds the setting and synchronises without the dialog.
        settings::IniFile again(iniName);
        int dialogs = 0;
        TClockSync::Hooks counting;
        counting.showDialog = [&dialogs](TClockSync &) { ++dialogs; };
        // A status without NTPSynchronized still leads to the set-ntp request, as the Requested
        // result shows.
        FakeTimeService next{QStringLiteral("NTP=no\n"), 0, {}};
        TClockSync later(&again, next.runner(), counting);
        QCOMPARE(later.SyncClock(), TClockSync::Requested);
        QCOMPARE(dialogs, 0);
    }

    // --- change password -------------------------------------------------------------------

    void changePasswordChecks_data()
    {
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("box1After");
        QTest::addColumn<QString>("box2After");
        // The objectName of the widget that has focus after the refusal.
        QTest::addColumn<QString>("focused");
        // An empty new password clears both new-password boxes and focuses the first, whatever the
        // confirmation holds.
        QTest::newRow("empty") << ""
                               << "something"
                               << "Password cannot be empty"
                               << ""
                               << ""
                               << "txtPassword1";
        // The confirmation is compared with case: only the confirmation box is cleared and
        // focused.
        QTest::newRow("case differs") << "Secret-1"
                                      << "secret-1"
                                      << "Password cannot be confirmed"
                                      << "Secret-1"
                                      << ""
                                      << "txtPassword2";
        // The new password may not equal the login name "jsmith" passed to Execute below.
        QTest::newRow("user name") << "jsmith"
                                   << "jsmith"
                                   << "Password cannot be the same as your Username"
                                   << ""
                                   << ""
                                   << "txtPassword1";
        // The name check ignores case: "JSmith" is refused like "jsmith".
        QTest::newRow("user name, other case") << "JSmith"
                                               << "JSmith"
                                               << "Password cannot be the same as your Username"
                                               << ""
                                               << ""
                                               << "txtPassword1";
    }
    void changePasswordChecks()
    {
        QFETCH(QString, newPassword);
        QFETCH(QString, confirmation);
        QFETCH(QString, message);
        QFETCH(QString, box1After);
        QFETCH(QString, box2After);
        QFETCH(QString, focused);

        // Filled inside the action, because the dialog is gone once Execute returns.
        QString shown, box1, box2, focus;
        bool stayedOpen = false;
        whenShown<TfrmChangePassword>([&](TfrmChangePassword *d) {
            d->txtPassword0->setText(QStringLiteral("current"));
            d->txtPassword1->setText(newPassword);
            d->txtPassword2->setText(confirmation);
            // Registered before the click, since the refusal message box is modal and the click
            // blocks until it is answered.
            answerMessageBox(&shown);
            d->btnOk->click();
            // Every refusal must leave the dialog open for another try.
            stayedOpen = d->isVisible();
            box1 = d->txtPassword1->text();
            box2 = d->txtPassword2->text();
            focus = d->focusWidget() ? d->focusWidget()->objectName() : QString();
            // Cancel ends the modal run; Execute then reports false.
            d->btnCancel->click();
        });
        QString current, changed;
        QVERIFY(!TfrmChangePassword::Execute(QStringLiteral("jsmith"), current, changed));
        QCOMPARE(shown, message);
        QVERIFY(stayedOpen);
        QCOMPARE(box1, box1After);
        QCOMPARE(box2, box2After);
        QCOMPARE(focus, focused);
        // A cancelled Execute leaves both output strings untouched, and they started empty.
        QVERIFY(current.isEmpty() && changed.isEmpty());
    }

    void changePasswordDialog()
    {
        // Built directly, without Execute, only to inspect its static setup.
        TfrmChangePassword d(QStringLiteral("jsmith"));
        QCOMPARE(d.windowTitle(), QStringLiteral("Change Password"));
        for (QLineEdit *box : {d.txtPassword0, d.txtPassword1, d.txtPassword2})
            QCOMPARE(box->echoMode(), QLineEdit::Password);
        // Ok is the default button, so Enter in any box submits.
        QVERIFY(d.btnOk->isDefault());
        QCOMPARE(d.btnOk->text(), QStringLiteral("Ok"));

        whenShown<TfrmChangePassword>([](TfrmChangePassword *dialog) {
            // Focus starts in the current-password box.
            QCOMPARE(dialog->focusWidget(), dialog->txtPassword0);
            dialog->txtPassword0->setText(QStringLiteral("old one"));
            dialog->txtPassword1->setText(QStringLiteral("New-Pw-2"));
            dialog->txtPassword2->setText(QStringLiteral("New-Pw-2"));
            dialog->btnOk->click();
        });
        QString current, changed;
        // On Ok, Execute returns true and hands back the current and the new password as typed.
        QVERIFY(TfrmChangePassword::Execute(QStringLiteral("jsmith"), current, changed));
        QCOMPARE(current, QStringLiteral("old one"));
        QCOMPARE(changed, QStringLiteral("New-Pw-2"));
    }

    // --- shortcut creator ------------------------------------------------------------------

    void connectionLines()
    {
        const QString withLines = m_dir.filePath(QStringLiteral("lines.INI"));
        // Two numbered lines under [Connections], counted by ConnCount=2 in [General].
        writeFile(withLines, "[General]\nConnCount=2\n[Connections]\n1=Main office /HOST:srv "
                             "/PORT:9201\n2=Backup /HOST:10.0.0.2 /PORT:9300\n");
        // With lines in the file, the host and port arguments play no part.
        QCOMPARE(TfrmShortcutInfo::ConnectionLines(withLines, QStringLiteral("h"), 1),
                 (QStringList{QStringLiteral("Main office /HOST:srv /PORT:9201"),
                              QStringLiteral("Backup /HOST:10.0.0.2 /PORT:9300")}));
        // A missing INI gives one line built from host and port with the label "Live".
        QCOMPARE(TfrmShortcutInfo::ConnectionLines(m_dir.filePath(QStringLiteral("none.INI")),
                                                   QStringLiteral("live.example.org"), 9201),
                 QStringList{QStringLiteral("Live /HOST:live.example.org /PORT:9201")});
        // The label is the trimmed text before the switches: " Main office /HOST:srv /PORT:9201"
        // gives "Main office".
        QCOMPARE(TfrmShortcutInfo::LineLabel(QStringLiteral(" Main office /HOST:srv /PORT:9201")),
                 QStringLiteral("Main office"));
        // The arguments are the rest of the line after the label.
        QCOMPARE(
            TfrmShortcutInfo::LineArguments(QStringLiteral("Main office /HOST:srv /PORT:9201")),
            QStringLiteral("/HOST:srv /PORT:9201"));
    }

    // No copy: the launcher starts the running program with the line's two switches.
    void linkWithoutCopy()
    {
        QStringList started;
        TShortcutInfoEnv env = makeEnv(QStringLiteral("nocopy"), &started);
        TfrmShortcutInfo d(env);
        QCOMPARE(d.windowTitle(), QStringLiteral("Program Requires Configuration"));
        // The fallback line, because the INI from makeEnv has ConnCount=0.
        QCOMPARE(d.cboConn->currentText(),
                 QStringLiteral("Live /HOST:live.example.org /PORT:9201"));
        // Shown, so the simulated mouse click reaches the check box.
        d.show();
        // The combo box is editable; the typed line, not a list entry, decides the label and
        // switches.
        d.cboConn->setEditText(QStringLiteral("Main office /HOST:srv /PORT:9201"));
        QString question;
        // Unticking copy asks for confirmation; Yes lets the tick go.
        answerMessageBox(&question, QMessageBox::Yes);
        QTest::mouseClick(d.cbxCopy, Qt::LeftButton);
        QVERIFY(!d.cbxCopy->isChecked());
        QCOMPARE(question, QStringLiteral("It is recomended to copy program on your local drive. "
                                          "Are you sure you do not want copy?"));
        d.btnOki->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));

        // The launcher name is the program name, a space and the line's label, with the .desktop
        // suffix.
        const QString link = env.desktopFolder + QStringLiteral("/Fendrake Main office.desktop");
        QCOMPARE(d.createdLink(), link);
        // Exec is the program file, unquoted because its path holds no reserved characters,
        // followed by the line's switches.
        QCOMPARE(desktopValue(link, QStringLiteral("Exec")),
                 env.programFile + QStringLiteral(" /HOST:srv /PORT:9201"));
        QCOMPARE(desktopValue(link, QStringLiteral("Comment")),
                 QStringLiteral("Fendrake for: Main office"));
        QCOMPARE(desktopValue(link, QStringLiteral("Name")),
                 QStringLiteral("Fendrake Main office"));
        QCOMPARE(desktopValue(link, QStringLiteral("Path")),
                 QFileInfo(env.programFile).absolutePath());
        // The launcher must be executable by its owner.
        QVERIFY(QFileInfo(link).permissions() & QFile::ExeOwner);
        // The switches arrive as separate arguments, not as one string.
        QCOMPARE(started, (QStringList{env.programFile, "/HOST:srv", "/PORT:9201"}));
        // Without copying, the target folder is never created.
        QVERIFY(!QFileInfo::exists(env.targetFolder));
    }

    void copyAnswerNoTicksAgain()
    {
        TfrmShortcutInfo d(makeEnv(QStringLiteral("answerno")));
        d.show();
        // No refuses the unticking, so the box must end up ticked again; the message text is not
        // kept.
        answerMessageBox(nullptr, QMessageBox::No);
        QTest::mouseClick(d.cbxCopy, Qt::LeftButton);
        QVERIFY(d.cbxCopy->isChecked());
    }

    // Copy from a fixed drive: the folder is copied, its INI dropped, the link starts the
    // copy; without a common file no FileOnServer is written, with one it is.
    void linkWithCopy_data()
    {
        QTest::addColumn<bool>("withCommonFile");
        QTest::newRow("no common file") << false;
        QTest::newRow("common file") << true;
    }
    void linkWithCopy()
    {
        QFETCH(bool, withCommonFile);
        // One folder per row, so the copy of one row cannot satisfy the checks of the other.
        TShortcutInfoEnv env = makeEnv(QStringLiteral("copy-%1").arg(withCommonFile));
        // Lies outside the program folder, so the same-file refusal of okRefusals does not apply.
        const QString common = m_dir.filePath(QStringLiteral("share/fendrake"));
        writeFile(common, "program");
        TfrmShortcutInfo d(env);
        d.show();
        // Unticked, so no program start is requested after the launcher is written.
        d.cbxRun->setChecked(false);
        if (withCommonFile)
            d.txtFile->setText(common);
        QString info;
        answerMessageBox(&info);
        d.btnOki->click();
        QCOMPARE(info, QStringLiteral("Desktop Link Created, Please Use That"));

        // The copy lands directly in the target folder, keeping file names and sub-folders
        // (reports/list.frf).
        const QString local = env.targetFolder + QStringLiteral("fendrake");
        QCOMPARE(d.LocalProgram(), QDir::cleanPath(local));
        QVERIFY(QFileInfo::exists(local));
        QVERIFY(QFileInfo::exists(env.targetFolder + QStringLiteral("reports/list.frf")));
        const QString localIni = env.targetFolder + QStringLiteral("fendrake.INI");
        // The source INI is not copied: with a common file, the local INI holds FileOnServer and
        // lacks the source's ConnCount; without one, there is no local INI at all.
        if (withCommonFile) {
            settings::IniFile ini(localIni);
            QCOMPARE(ini.ReadString(QStringLiteral("General"), QStringLiteral("FileOnServer")),
                     common);
            QVERIFY(!ini.ValueExists(QStringLiteral("General"), QStringLiteral("ConnCount")));
        } else {
            QVERIFY(!QFileInfo::exists(localIni));
        }
        // The launcher now starts the local copy with the fallback line's switches.
        QCOMPARE(desktopValue(d.createdLink(), QStringLiteral("Exec")),
                 QDir::cleanPath(local) + QStringLiteral(" /HOST:live.example.org /PORT:9201"));
    }

    // Started from its own local copy without arguments, OK with "Copy to local drive" (as
    // ticked at start) copies nothing: the program and that installation's INI stay, and the
    // launcher starts it.
    void startedFromTheLocalCopy()
    {
        TShortcutInfoEnv env = makeEnv(QStringLiteral("fromlocal"));
        // Pre-creates the local installation and points the environment at it, as if the program
        // had been started from there.
        writeFile(env.targetFolder + QStringLiteral("fendrake"), "#!/bin/true\n");
        writeFile(env.targetFolder + QStringLiteral("fendrake.INI"),
                  "[General]\nConnCount=1\n[Connections]\n1=Home /HOST:home /PORT:9300\n");
        env.programFile = env.targetFolder + QStringLiteral("fendrake");
        env.iniFile = env.targetFolder + QStringLiteral("fendrake.INI");
        const QString common = m_dir.filePath(QStringLiteral("share/fendrake"));
        writeFile(common, "program");
        TfrmShortcutInfo d(env);
        d.show();
        // Copy is ticked from the start here.
        QVERIFY(d.cbxCopy->isChecked());
        // The line comes from the local INI's single connection.
        QCOMPARE(d.cboConn->currentText(), QStringLiteral("Home /HOST:home /PORT:9300"));
        d.cbxRun->setChecked(false);
        d.txtFile->setText(common);
        QString info;
        answerMessageBox(&info);
        d.btnOki->click();
        QCOMPARE(info, QStringLiteral("Desktop Link Created, Please Use That"));
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // The program file keeps its content, so nothing was copied over it.
        QCOMPARE(ucl::LoadTextFile(env.programFile), QStringLiteral("#!/bin/true\n"));
        settings::IniFile ini(env.iniFile);
        QCOMPARE(ini.ReadString(QStringLiteral("Connections"), QStringLiteral("1")),
                 QStringLiteral("Home /HOST:home /PORT:9300"));
        // The existing INI keeps its connection and gains FileOnServer.
        QCOMPARE(ini.ReadString(QStringLiteral("General"), QStringLiteral("FileOnServer")), common);
        QCOMPARE(desktopValue(d.createdLink(), QStringLiteral("Exec")),
                 QDir::cleanPath(env.programFile) + QStringLiteral(" /HOST:home /PORT:9300"));
    }

    void okRefusals_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("sameFile");
        QTest::addColumn<QString>("message");
        // A line without /HOST and /PORT switches is refused with the format hint.
        QTest::newRow("no switches")
            << "Main office" << false << "Please use the format: XX /HOST:hostname|IP /PORT:####";
        // The common file equals the path the local copy would take (targetFolder + "fendrake"),
        // which is refused.
        QTest::newRow("common file is the local copy")
            << "Main /HOST:srv /PORT:9201" << true
            << "Common file and this application cannot be the same.";
    }
    void okRefusals()
    {
        QFETCH(QString, line);
        QFETCH(bool, sameFile);
        QFETCH(QString, message);
        TShortcutInfoEnv env = makeEnv(QStringLiteral("refuse-%1").arg(sameFile));
        TfrmShortcutInfo d(env);
        d.show();
        d.cboConn->setEditText(line);
        if (sameFile)
            d.txtFile->setText(env.targetFolder + QStringLiteral("fendrake"));
        QString shown;
        answerMessageBox(&shown);
        d.btnOki->click();
        QCOMPARE(shown, message);
        // A refusal keeps the dialog open with result 0 and writes nothing; not even the desktop
        // folder is created.
        QVERIFY(d.isVisible());
        QCOMPARE(d.result(), 0);
        QVERIFY(d.createdLink().isEmpty());
        QVERIFY(!QFileInfo::exists(env.desktopFolder));
        if (sameFile)
            QCOMPARE(d.focusWidget(), d.txtFile);
    }

    // A launcher that cannot be written ends the run with its error, not a crash.
    void linkCannotBeWritten()
    {
        TShortcutInfoEnv env = makeEnv(QStringLiteral("nolink"));
        // A plain file at the desktop folder's path, so the launcher cannot be written there.
        writeFile(env.desktopFolder, "a file where the folder should be");
        TfrmShortcutInfo d(env);
        d.show();
        d.cbxCopy->setChecked(false);
        QString shown;
        answerMessageBox(&shown);
        d.btnOki->click();
        QCOMPARE(shown, QStringLiteral("Unable to create .lnk file"));
        // Unlike the refusals, this error ends the dialog as Rejected and hides it.
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(!d.isVisible());
    }

    void driveTypes()
    {
        TShortcutInfoEnv env = makeEnv(QStringLiteral("drives"));
        env.driveType = TDriveType::Network;
        TfrmShortcutInfo network(env);
        // A network drive keeps copy enabled and proposes the program file itself as the common
        // file.
        QVERIFY(network.cbxCopy->isEnabled());
        QCOMPARE(network.txtFile->text(), env.programFile);
        env.driveType = TDriveType::Other;
        TfrmShortcutInfo other(env);
        // Other disables copy and leaves the common-file box empty.
        QVERIFY(!other.cbxCopy->isEnabled());
        QVERIFY(other.txtFile->text().isEmpty());
        QCOMPARE(DriveTypeOf(m_dir.path()), TDriveType::Fixed);
        QCOMPARE(ProgramFolderType(m_dir.path()), TDriveType::Fixed);
        // A shared program folder would copy every program of the system.
        QCOMPARE(ProgramFolderType(QStringLiteral("/usr/bin")), TDriveType::Other);
        QCOMPARE(ProgramFolderType(QStringLiteral("/usr/local/bin/")), TDriveType::Other);
    }

    // Arguments with reserved characters are quoted one by one; the desktop folder follows
    // XDG_DESKTOP_DIR.
    void launcherQuoting()
    {
        const QString desk = m_dir.filePath(QStringLiteral("xdg desk"));
        // Set before both calls and unset right after, so later tests get the default desktop
        // folder.
        qputenv("XDG_DESKTOP_DIR", desk.toLocal8Bit());
        QCOMPARE(GetDesktopFolder(), desk);
        // The "../" in the name does not leave the desktop folder: the launcher lands at desk +
        // "/Fendrake Odd.desktop".
        const QString link = CreateDesktopLink(
            QStringLiteral("../Fendrake Odd.desktop"),
            {QStringLiteral("/HOST:a;b"), QStringLiteral("/PORT:9201")}, 3,
            QStringLiteral("/opt/my prog/fendrake"), QStringLiteral("Fendrake for: Odd"));
        qunsetenv("XDG_DESKTOP_DIR");
        QCOMPARE(link, desk + QStringLiteral("/Fendrake Odd.desktop"));
        // Only the parts holding a space or ';' are quoted; "/PORT:9201" stays bare.
        QCOMPARE(desktopValue(link, QStringLiteral("Exec")),
                 QStringLiteral("\"/opt/my prog/fendrake\" \"/HOST:a;b\" /PORT:9201"));

        TShortcutLink bad;
        // The parent folders do not exist, and Save is expected not to create them.
        bad.ShortcutFile = m_dir.filePath(QStringLiteral("no/such/folder/x.desktop"));
        bad.Target = QStringLiteral("/bin/true");
        try {
            bad.Save();
            QFAIL("saved into a missing folder");
        } catch (const EShortcutError &e) {
            // The error is reported by exception, with the same text the dialog shows in
            // linkCannotBeWritten.
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Unable to create .lnk file"));
        }
    }
};

// Builds the application object and runs every private slot in declaration order, each *_data slot
// feeding the rows of its test.
QTEST_MAIN(TestPeriphDialogs)
#include "test_periph_dialogs.moc"
