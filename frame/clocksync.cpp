/*
 * Checks whether the workstation clock differs from the server's by more than ThresholdMinutes
 * and, if it does, tries to turn on the system's network time synchronisation through timedatectl.
 * TClockSync reads the time server's name from the General/TimeServer key of the ini file. It runs
 * commands through an injected TCommandRunner, which ProcessCommandRunner backs with real
 * processes, and it reports to the user only through its Hooks. With no server configured,
 * SyncClock calls showDialog, which WidgetClockSyncHooks backs with TdlgTimeSynchronize. That
 * dialog stores a server with SetTimeServer and can then call SyncClock again. The returned
 * Outcome tells the caller which path was taken.
 */
#include "frame/clocksync.h"

#include "frame/ucl/debuglog.h"
#include "platform/settings/inifile.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcClockSync, "fendrake.frame.clocksync", QtWarningMsg)

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kTimeServer = QStringLiteral("TimeServer");
const QString kTimedatectl = QStringLiteral("timedatectl");

} // namespace

// A process that cannot start comes back with started false. One that outlives timeoutMs is killed
// and given 1000 ms to end, and comes back with started true, errorText "timed out" and no
// exitCode or output set.
TCommandRunner ProcessCommandRunner(int timeoutMs)
{
    return [timeoutMs](const QString &program, const QStringList &arguments) {
        TCommandResult result;
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.start();
        if (!process.waitForStarted()) {
            result.errorText = process.errorString();
            return result;
        }
        result.started = true;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(1000);
            result.errorText = QStringLiteral("timed out");
            return result;
        }
        // A crash counts as exit code -1, so callers that test exitCode != 0 treat it as a
        // failure.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
        result.errorText = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return result;
    };
}

// --- TClockSync --------------------------------------------------------------------------------

TClockSync::TClockSync(settings::IniFile *ini, TCommandRunner runner, Hooks hooks)
    : m_ini(ini), m_run(std::move(runner)), m_hooks(std::move(hooks))
{}

// The limit is strict. If ThresholdMinutes were 5, then 12:00 against 12:06 is 360000 ms, which is
// more than 300000, so they differ; exactly 5 minutes apart does not.
bool TClockSync::Differs(const QDateTime &serverUtc, const QDateTime &localUtc)
{
    // Compare the wall-clock fields: both sides give UTC, whatever zone the value carries.
    const QDateTime server(serverUtc.date(), serverUtc.time(), Qt::UTC);
    const QDateTime local(localUtc.date(), localUtc.time(), Qt::UTC);
    return qAbs(server.msecsTo(local)) > qint64(ThresholdMinutes) * 60 * 1000;
}

// Gives nullopt when the clocks agree; otherwise it runs SyncClock and gives its outcome.
std::optional<TClockSync::Outcome> TClockSync::CheckClock(const QDateTime &serverUtc,
                                                          const QDateTime &localUtc)
{
    if (!Differs(serverUtc, localUtc))
        return std::nullopt;
    return SyncClock();
}

// Same as CheckClock, but it writes the difference to the debug log before synchronising.
std::optional<TClockSync::Outcome> TClockSync::CheckClockBeforeSignIn(const QDateTime &serverUtc,
                                                                      const QDateTime &localUtc)
{
    if (!Differs(serverUtc, localUtc))
        return std::nullopt;
    ucl::DebugLog(QStringLiteral("Time difference between User Client Time and Data Server Time "
                                 "is more then %1 min.")
                      .arg(ThresholdMinutes),
                  QStringLiteral("Time Synchronization procedure was started."));
    return SyncClock();
}

// With no ini file this gives an empty name, which SyncClock treats as no server configured.
QString TClockSync::TimeServer() const
{
    return m_ini ? m_ini->ReadString(kGeneral, kTimeServer).trimmed() : QString();
}

// Without an ini file the name is dropped. Otherwise it is written trimmed and saved at once with
// UpdateFile.
void TClockSync::SetTimeServer(const QString &server)
{
    if (!m_ini)
        return;
    m_ini->WriteString(kGeneral, kTimeServer, server.trimmed());
    m_ini->UpdateFile();
}

// Parses key=value lines. For example, "NTP=yes\nNTPSynchronized=no" gives known true, ntpEnabled
// true and synchronised false. Any value other than "yes" counts as false, and a missing key
// leaves its field as built.
TTimeServiceState TClockSync::QueryTimeService() const
{
    TTimeServiceState state;
    const TCommandResult r =
        m_run(kTimedatectl, {QStringLiteral("show"), QStringLiteral("--property=NTP"),
                             QStringLiteral("--property=NTPSynchronized")});
    // A command that did not start or failed leaves known unset, so callers cannot tell a stopped
    // service from a missing one.
    if (!r.started || r.exitCode != 0)
        return state;
    state.known = true;
    const QStringList lines = r.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // Section 1 onward keeps everything after the first '=', so a value that contains '='
        // stays whole.
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        const bool yes = line.section(QLatin1Char('='), 1).trimmed() == QLatin1String("yes");
        if (key == QLatin1String("NTP"))
            state.ntpEnabled = yes;
        else if (key == QLatin1String("NTPSynchronized"))
            state.synchronised = yes;
    }
    return state;
}

// The same advice is shown both when timedatectl cannot start and when it refuses, so the user is
// always told what to ask for.
QString TClockSync::AdviceText(const QString &timeServer)
{
    return QStringLiteral("The clock of this workstation differs from the server's by more than "
                          "%1 minutes, and this program has no right to set it.\n"
                          "Ask your system administrator to turn on network time "
                          "synchronisation for this workstation (timedatectl set-ntp true) "
                          "with the time server %2.")
        .arg(ThresholdMinutes)
        .arg(timeServer);
}

TClockSync::Outcome TClockSync::SyncClock()
{
    const QString server = TimeServer();
    // With no server nothing is run. The result is DialogShown even when no showDialog hook is
    // set.
    if (server.isEmpty()) {
        if (m_hooks.showDialog)
            m_hooks.showDialog(*this);
        return DialogShown;
    }
    // The system's time service keeps the clock already: asking again changes nothing.
    const TTimeServiceState state = QueryTimeService();
    // The service state is trusted only when the query answered. An unknown state, or a state with
    // NTP off, falls through to set-ntp.
    if (state.known && state.ntpEnabled) {
        if (state.synchronised) {
            qCWarning(lcClockSync) << "the time service calls the clock synchronised; the "
                                      "server's clock may be off";
            return AlreadySynchronised;
        }
        qCInfo(lcClockSync) << "the time service is still synchronising the clock";
        return InProgress;
    }
    // Never a password prompt: a desktop program does not raise its rights.
    const TCommandResult r =
        m_run(kTimedatectl, {QStringLiteral("--no-ask-password"), QStringLiteral("set-ntp"),
                             QStringLiteral("true")});
    const QString caption = QStringLiteral("Synchronize Time");
    // Not started and refused are kept apart, so the warning names the missing program only when
    // it could not be launched.
    if (!r.started) {
        qCWarning(lcClockSync).noquote() << "timedatectl not started:" << r.errorText;
        if (m_hooks.warning)
            m_hooks.warning(caption, QStringLiteral("Unable to start program ") + kTimedatectl +
                                         QStringLiteral("\n\n") + AdviceText(server));
        return NotStarted;
    }
    if (r.exitCode != 0) {
        qCWarning(lcClockSync).noquote() << "the time service refused:" << r.errorText;
        if (m_hooks.warning)
            m_hooks.warning(caption, AdviceText(server));
        return Refused;
    }
    qCInfo(lcClockSync) << "network time synchronisation turned on";
    // Pending application events are handled once before control returns to the caller.
    QCoreApplication::processEvents();
    return Requested;
}

// --- TdlgTimeSynchronize -------------------------------------------------------------------------

TdlgTimeSynchronize::TdlgTimeSynchronize(TClockSync &sync, QWidget *parent,
                                         std::function<QString(const QString &)> askServer)
    : QDialog(parent), m_sync(sync), m_askServer(std::move(askServer))
{
    setObjectName(QStringLiteral("dlgTimeSynchronize"));
    // The default prompt returns an empty string on cancel, which btnConfigureClick takes as "keep
    // the current server".
    if (!m_askServer) {
        m_askServer = [this](const QString &proposed) {
            bool ok = false;
            const QString server = QInputDialog::getText(
                this, QStringLiteral("Server"), QStringLiteral("Input time server address:"),
                QLineEdit::Normal, proposed, &ok);
            return ok ? server.trimmed() : QString();
        };
    }
    buildUi();
}

void TdlgTimeSynchronize::buildUi()
{
    setWindowTitle(QStringLiteral("Synchronize Time"));
    setModal(true);

    lblServer = new QLabel(m_sync.TimeServer(), this);
    lblServer->setObjectName(QStringLiteral("lblServer"));

    // What the system's time service says, so the user sees why the clock is off.
    lblService = new QLabel(this);
    lblService->setObjectName(QStringLiteral("lblService"));
    lblService->setWordWrap(true);
    // The service state is read once, when the dialog is built; the label is not refreshed after a
    // synchronisation request.
    const TTimeServiceState state = m_sync.QueryTimeService();
    if (!state.known)
        lblService->setText(QStringLiteral("The system's time service did not answer."));
    else if (!state.ntpEnabled)
        lblService->setText(
            QStringLiteral("Network time synchronisation is off on this workstation."));
    else if (!state.synchronised)
        lblService->setText(
            QStringLiteral("Network time synchronisation is on, not yet synchronised."));
    else
        lblService->setText(QStringLiteral("Network time synchronisation is on and synchronised."));

    btnConfigure = new QPushButton(QStringLiteral("Configure Time Synchronization"), this);
    btnConfigure->setObjectName(QStringLiteral("btnConfigure"));
    connect(btnConfigure, &QPushButton::clicked, this, &TdlgTimeSynchronize::btnConfigureClick);
    btnSynchronize = new QPushButton(QStringLiteral("Syncrhonize Now"), this);
    btnSynchronize->setObjectName(QStringLiteral("btnSynchronize"));
    // The button stays disabled until a server name is stored. SyncClock without one would only
    // call showDialog and open another dialog.
    btnSynchronize->setEnabled(!m_sync.TimeServer().isEmpty());
    connect(btnSynchronize, &QPushButton::clicked, this, &TdlgTimeSynchronize::btnSynchronizeClick);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Current Time Server:"), this), 0, 0);
    grid->addWidget(lblServer, 0, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnConfigure);
    buttons->addWidget(btnSynchronize);
    auto *column = new QVBoxLayout(this);
    column->addLayout(grid);
    column->addWidget(lblService);
    column->addLayout(buttons);
}

void TdlgTimeSynchronize::btnConfigureClick()
{
    const QString server = m_askServer(ProposedServer());
    // An empty answer, either cancelled or blank after trimming, leaves the stored server and the
    // buttons unchanged.
    if (server.isEmpty())
        return;
    // The system's own time-server list needs the administrator; the program keeps the name
    // for its synchronisation requests and its advice.
    m_sync.SetTimeServer(server);
    // The label is read back from the ini file, so it shows what was actually stored; it is empty
    // when there is no ini file.
    lblServer->setText(m_sync.TimeServer());
    btnSynchronize->setEnabled(true);
}

void TdlgTimeSynchronize::btnSynchronizeClick()
{
    // The outcome is ignored, since any warning already goes through the hooks. The dialog closes
    // with accept whatever happened.
    m_sync.SyncClock();
    accept();
}

// Both hooks block: the warning is a modal message box, and the dialog lives on the stack until
// exec returns.
TClockSync::Hooks WidgetClockSyncHooks(QWidget *parent)
{
    TClockSync::Hooks hooks;
    hooks.warning = [parent](const QString &caption, const QString &text) {
        QMessageBox::warning(parent, caption, text);
    };
    hooks.showDialog = [parent](TClockSync &sync) {
        TdlgTimeSynchronize dialog(sync, parent);
        dialog.exec();
    };
    return hooks;
}
