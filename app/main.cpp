#include "app/application.h"
#include "app/startsequence.h"
#include "frame/ucl/unit.h"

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

        // Splash, login, the data module and the auto-created forms (formorder.h) and the
        // message loop follow here as they are built; until then the start ends cleanly.
        qCInfo(lcAppStart) << "start sequence complete";
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
