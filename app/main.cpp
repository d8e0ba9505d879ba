#include "app/application.h"
#include "app/clientrun.h"
#include "app/formorder.h"
#include "app/startsequence.h"
#include "app/termination.h"
#include "frame/clocksync.h"
#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/frmchangepassword.h"
#include "frame/frmconfiguration.h"
#include "frame/frmmain.h"
#include "frame/ucl/unit.h"
#include "output/dlgfilter.h"
#include "output/email.h"
#include "output/frfassignmentbase.h"
#include "output/frfassignmentinvoice.h"
#include "output/frfassignments.h"
#include "output/frflist.h"
#include "output/frfpreview.h"
#include "output/frmprintsetup.h"
#include "output/printerusages.h"
#include "platform/net/clientsocket.h"
#include "workflow/frmcartabs.h"
#include "workflow/frmeditcar.h"
#include "workflow/frmsummary.h"
#include "workflow/gridprint.h"

#include <QApplication>
#include <QFileInfo>

namespace {

// The shared report forms, created with the others in their place of the form order.
void RegisterOutputForms()
{
    RegisterFormFactory(QStringLiteral("frmFRPreview"), [](QObject *owner) -> QObject * {
        return TfrmFRPreview::CreateAutoForm(owner);
    });
    RegisterFormFactory(QStringLiteral("frmFRAssignmentBase"), [](QObject *owner) -> QObject * {
        return TfrmFRAssignmentBase::CreateAutoForm(owner);
    });
    RegisterFormFactory(QStringLiteral("frmFRAssignments"), [](QObject *owner) -> QObject * {
        return TfrmFRAssignments::CreateAutoForm(owner);
    });
    RegisterFormFactory(QStringLiteral("frmFRAssignmentInvoice"), [](QObject *owner) -> QObject * {
        return TfrmFRAssignmentInvoice::CreateAutoForm(owner);
    });
    RegisterFormFactory(QStringLiteral("frmFRList"), [](QObject *owner) -> QObject * {
        return TfrmFRList::CreateAutoForm(owner);
    });
    RegisterFormFactory(QStringLiteral("dlgFilter"), [](QObject *owner) -> QObject * {
        return TdlgFilter::CreateAutoForm(owner);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    // Without TZ the C library reads /etc/localtime again for every date it converts.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    TFendrakeApplication app(argc, argv);
    return app.RunGuarded([&app]() -> int {
        // Unit shut-down (locks released, temporary folder removed) runs on every way out.
        const ucl::UnitScope unit(QFileInfo(QCoreApplication::applicationFilePath()).fileName());

        // From here on, including the shortcut creator, SIGTERM/SIGINT end the run cleanly.
        const TerminationHandler termination;
        StartSequence start(app.arguments(), StartHooks::Desktop());
        const StartOutcome outcome = start.run();
        if (outcome != StartOutcome::Ready)
            return termination.signal() ? termination.exitCode() : StartSequence::ExitCode(outcome);
        qCInfo(lcAppStart) << "start sequence complete";

        RegisterOutputForms();
        RegisterFrameForms(RegisterFormFactory);
        RegisterWorkflowForms(RegisterFormFactory);
        InstallEditGridPrinting();
        ClientRunHooks hooks;
        InstallPrinterUsageMessageBoxes();
        InstallPrinterSetupDialog();
        hooks.SyncPrinterSetup = [](net::ClientSocket *socket) { SyncPrinterSetup(*socket); };
        ClientRun *running = nullptr;
        // The login found the clock more than 5 minutes off the server's.
        hooks.SyncClock = [&running] {
            if (!running || !running->dataModule())
                return;
            TClockSync sync(running->dataModule()->iniFile(), ProcessCommandRunner(),
                            WidgetClockSyncHooks(running->mainWindow()));
            sync.SyncClock();
        };
        ClientRun run(start.fileSwitch(), std::move(hooks));
        running = &run;
        // The status tabs, each added to the main window (created before them).
        RegisterCarTabs(RegisterFormFactory,
                        [&run]() -> TfrmMainBase * { return run.mainWindow(); });
        RegisterSummaryTab(RegisterFormFactory,
                           [&run]() -> TfrmMainBase * { return run.mainWindow(); });
        if (!run.showSplashAndLogin())
            return termination.exitCode();
        run.createForms();
        OpenSelectedTabAfterLogin(run.loginHandler(), run.mainWindow());
        if (TfrmMain *mainWindow = run.mainWindow()) {
            TfrmMainHooks mainHooks = mainWindow->hooks();
            mainHooks.RunChangePasswordDialog = [mainWindow](QString &current,
                                                             QString &newPassword) {
                return TfrmChangePassword::Execute(connectionSettings().GetLoginUser(), current,
                                                   newPassword, mainWindow);
            };
            // File > Printer Setup... opens the dialog at its first usage.
            mainHooks.ShowPrinterSetup = [] { ShowPrinterSetup(QString()); };
            mainWindow->setHooks(std::move(mainHooks));
        }
        // The preview's mail component and the data module's Email_ToSend.
        InstallMailComponents(qApp, run.dataModule());
        const int code = run.exec();
        return termination.signal() ? termination.exitCode() : code;
    });
}
