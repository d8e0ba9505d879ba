/*
 * Runs the start up to the splash. A File switch is first handed to a running copy, which ends
 * this start. Otherwise the process-wide connection settings are filled from switches and
 * defaults, the saved-grid reset is offered when Shift is held, and the start stops unless at
 * least two arguments follow the program name. StartHooks carries the keyboard query, the
 * confirmation box and the shortcut creator, so tests can replace all three. ExitCode maps each
 * outcome that ends the start early to a process exit code.
 */
#include "app/startsequence.h"

#include "frame/dmmain.h"

#include "frame/appuser.h"
#include "frame/frmshortcutinfo.h"
#include "frame/ucl/files.h"
#include "frame/ucl/profile.h"
#include "frame/ucl/switches.h"
#include "frame/ucl/widgets.h"
#include "platform/settings/inifile.h"
#include "platform/shell/handover.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcAppStart, "fendrake.app.start", QtWarningMsg)

#ifndef FENDRAKE_DEFAULT_HOST
#define FENDRAKE_DEFAULT_HOST "localhost"
#endif

StartHooks StartHooks::Desktop()
{
    StartHooks hooks;
    hooks.shiftDown = [] {
        // The modifiers are asked of the window system at call time, not taken from the last input
        // event.
        return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    };
    hooks.confirm = [](const QString &caption, const QString &question) {
        return ucl::ConfirmYesNo(caption, question);
    };
    hooks.shortcutInfo = [] {
        TfrmShortcutInfo dialog(TShortcutInfoEnv::Current());
        qCInfo(lcAppStart) << "shortcut creator shown";
        dialog.exec();
    };
    return hooks;
}

StartSequence::StartSequence(QStringList arguments, StartHooks hooks)
    : m_arguments(std::move(arguments)), m_hooks(std::move(hooks))
{}

QString StartSequence::DefaultHost()
{
    try {
        // A value that is empty after trimming, or a read that throws runtime_error, falls back to
        // the build-time host.
        const QString host =
            ucl::ProgramIni()
                .ReadString(QStringLiteral("Connection"), QStringLiteral("DefaultHost"))
                .trimmed();
        if (!host.isEmpty())
            return host;
    } catch (const std::runtime_error &e) {
        qCWarning(lcAppStart) << "cannot read the program's settings:" << e.what();
    }
    return QStringLiteral(FENDRAKE_DEFAULT_HOST);
}

bool ResetGridSettings(bool shiftDown,
                       const std::function<bool(const QString &, const QString &)> &confirm)
{
    // Because of the short-circuit, confirm is only called while Shift is down.
    if (!shiftDown ||
        !confirm(QStringLiteral("Remove Grid Settings"),
                 QStringLiteral("Do you want to remove previous Saved Grid Information?")))
        return false;
    TdmMain::ResetGridSettings(true);
    return true;
}

StartOutcome StartSequence::run()
{
    // A locate file for a copy that already runs is handed over; this start then ends.
    m_file = ucl::GetCommandLineSwitch(QStringLiteral("File"), QString(), true, m_arguments);
    // When no running window is found, the start goes on and m_file is kept for use after the
    // login.
    if (!m_file.isEmpty()) {
        shell::HandOverSender sender;
        if (sender.FindAppWindow(QStringLiteral("TfrmMain"), QStringLiteral("Fendrake"))) {
            const int reply = sender.SendFileToWindow(m_file);
            if (reply == shell::NoAnswer) {
                qCWarning(lcAppStart)
                    << "the running copy did not answer the hand-over of" << m_file;
                return StartOutcome::HandOverUnanswered;
            }
            qCInfo(lcAppStart) << "handed over" << m_file << "reply" << reply;
            return StartOutcome::HandedOver;
        }
    }

    // The first poll only clears the pressed-since-last-poll state on some systems.
    if (m_hooks.shiftDown)
        m_hooks.shiftDown();

    connectionSettings().SetAppName(QStringLiteral("Fendrake"));
    connectionSettings().SetAppTitle(QStringLiteral("Wayloft"));
    connectionSettings().SetAppVersion(QStringLiteral("2.05.00"));
    // DefaultHost is evaluated as the fallback argument before the switch is looked at, so the
    // settings file is read even when a HOST switch is given.
    connectionSettings().SetHost(
        ucl::GetCommandLineSwitch(QStringLiteral("HOST"), DefaultHost(), true, m_arguments));
    connectionSettings().SetPort(ucl::GetCommandLineSwitch(QStringLiteral("PORT"), QStringLiteral("9201"),
                                                   true, m_arguments));
    connectionSettings().SetShowLogin(true);
    qCInfo(lcAppStart).noquote() << "connection defaults: host" << connectionSettings().GetHost() << "port"
                                 << connectionSettings().GetPort();

    // A start without a shiftDown hook passes false and never offers the reset.
    if (ResetGridSettings(m_hooks.shiftDown && m_hooks.shiftDown(), m_hooks.confirm))
        qCInfo(lcAppStart) << "saved grid settings removed";

    qvApplication().AppName = QStringLiteral("Fendrake");

    // The first argument is the program itself: "prog /HOST:x" has size 2, gives 1 < 2 and ends
    // with NeedsShortcutInfo. The hand-over above runs before this gate, so a lone File switch can
    // still be handed over.
    if (m_arguments.size() - 1 < 2) {
        // The program runs only from a launcher that carries its connection: offer to make one.
        if (m_hooks.shortcutInfo)
            m_hooks.shortcutInfo();
        return StartOutcome::NeedsShortcutInfo;
    }
    return StartOutcome::Ready;
}

int StartSequence::ExitCode(StartOutcome outcome)
{
    switch (outcome) {
    case StartOutcome::HandedOver:
    case StartOutcome::Ready:
        return 0;
    case StartOutcome::NeedsShortcutInfo:
        return 2;
    case StartOutcome::HandOverUnanswered:
        return 3;
    }
    // Reached only for a value outside the four named outcomes.
    return 1;
}
