#include "app/application.h"
#include "app/program.h"
#include "app/startsequence.h"
#include "app/termination.h"
#include "frame/connectionsettings.h"
#include "frame/ucl/unit.h"

#include <QApplication>
#include <QFileInfo>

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
#ifdef FENDRAKE_APP_VERSION
        // A build that announces another version (the update the demo hands out).
        connectionSettings().SetAppVersion(QStringLiteral(FENDRAKE_APP_VERSION));
#endif

        TProgramRun program(start.fileSwitch());
        if (!program.run().showSplashAndLogin())
            return termination.exitCode();
        program.createForms();
        const int code = program.run().exec();
        return termination.signal() ? termination.exitCode() : code;
    });
}
