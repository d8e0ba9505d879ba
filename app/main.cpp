#include "app/application.h"
#include "app/clientrun.h"
#include "app/startsequence.h"
#include "app/termination.h"
#include "frame/ucl/unit.h"
#include "output/printerusages.h"
#include "platform/net/clientsocket.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <exception>

int main(int argc, char *argv[])
{
    TFendrakeApplication app(argc, argv);
    try {
        // Unit shut-down (locks released, temporary folder removed) runs on every way out.
        const ucl::UnitScope unit(QFileInfo(QCoreApplication::applicationFilePath()).fileName());

        StartSequence start(app.arguments(), StartHooks::Desktop());
        const StartOutcome outcome = start.run();
        if (outcome != StartOutcome::Ready)
            return StartSequence::ExitCode(outcome);
        qCInfo(lcAppStart) << "start sequence complete";
        const TerminationHandler termination;

        ClientRunHooks hooks;
        InstallPrinterUsageMessageBoxes();
        hooks.SyncPrinterSetup = [](net::ClientSocket *socket) { SyncPrinterSetup(*socket); };
        // The clock synchronisation plugs in here once it exists; until then a clock that
        // is off is only logged.
        ClientRun run(start.fileSwitch(), std::move(hooks));
        if (!run.showSplashAndLogin())
            return termination.exitCode();
        run.createForms();
        const int code = run.exec();
        return termination.signal() ? termination.exitCode() : code;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
