#include "workflow/claimsbrowser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QOpenGLContext>

#include <stdexcept>

#include <unistd.h>

QT_BEGIN_NAMESPACE
// Qt's context that the OpenGL contexts of its widgets share with (QtGui exports both).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
QT_END_NAMESPACE

Q_LOGGING_CATEGORY(lcClaimsBrowser, "fendrake.workflow.claims", QtWarningMsg)

#ifndef FK_CLAIMS_BROWSER_BUILD_DIR
#define FK_CLAIMS_BROWSER_BUILD_DIR ""
#endif

namespace {

QOpenGLContext *g_shareContext = nullptr;

void deleteShareContext()
{
    delete g_shareContext;
    g_shareContext = nullptr;
}

// The web engine draws into contexts that share with one it finds made; loaded before the
// application it has the application make it. Loaded later, it must be there before the
// engine is: without it the engine's first page ends the program. Made as the engine would
// make it (a failed creation leaves the engine drawing without OpenGL).
void shareOpenGLContexts()
{
    if (qt_gl_global_share_context())
        return;
    g_shareContext = new QOpenGLContext;
    if (!g_shareContext->create())
        qCInfo(lcClaimsBrowser) << "no OpenGL context for the embedded browser";
    qAddPostRoutine(deleteShareContext);
    qt_gl_set_global_share_context(g_shareContext);
    // Widgets that draw with OpenGL look at the attribute.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// The module beside the program; in the build tree, where the build put it (the tests run
// from folders of their own).
FkClaimsBrowserFactory loadFactory()
{
    // As root the engine cannot start its sandbox, and trying ends the whole program with
    // whatever the user had open. Its own switches turn the sandbox off; the program never
    // does.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") &&
        !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(u"--no-sandbox"))
        throw std::runtime_error("The embedded browser cannot be started (its sandbox does not "
                                 "run under the root account: start the program as an "
                                 "ordinary user).");
    static FkClaimsBrowserFactory factory = nullptr;
    if (factory)
        return factory;
    QStringList folders{QCoreApplication::applicationDirPath()};
    if (const QString built = QStringLiteral(FK_CLAIMS_BROWSER_BUILD_DIR); !built.isEmpty())
        folders << built;
    QString why = QStringLiteral("libfk_claimsbrowser.so is not installed beside the program");
    for (const QString &folder : std::as_const(folders)) {
        const QString path = QDir(folder).filePath(QStringLiteral("libfk_claimsbrowser.so"));
        if (!QFileInfo::exists(path))
            continue;
        shareOpenGLContexts();
        // Never unloaded: the engine's threads live until the program ends.
        QLibrary library(path);
        if (!library.load()) {
            why = library.errorString();
            qCWarning(lcClaimsBrowser) << "cannot load the embedded browser:" << why;
            break;
        }
        factory =
            reinterpret_cast<FkClaimsBrowserFactory>(library.resolve(FK_CLAIMS_BROWSER_FACTORY));
        if (factory)
            return factory;
        why = library.errorString();
        qCWarning(lcClaimsBrowser) << "the embedded browser's module has no entry:" << why;
        break;
    }
    throw std::runtime_error(
        QStringLiteral("The embedded browser cannot be started (%1).").arg(why).toStdString());
}

} // namespace

std::unique_ptr<ClaimsBrowser> ClaimsBrowser::Create(Events events)
{
    return std::unique_ptr<ClaimsBrowser>(loadFactory()(std::move(events)));
}
