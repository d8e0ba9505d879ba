#include "app/application.h"

#include "frame/connectionsettings.h"
#include "frame/dmmain.h"

#include <QLoggingCategory>
#include <QMessageBox>

#include <cstdio>
#include <exception>

Q_LOGGING_CATEGORY(lcAppErrors, "fendrake.app.errors")

TFendrakeApplication::TFendrakeApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    showError = [](const QString &caption, const QString &text) {
        QMessageBox::critical(QApplication::activeWindow(), caption, text);
    };
}

bool TFendrakeApplication::notify(QObject *receiver, QEvent *event)
{
    // An exception must not unwind through Qt's event dispatching.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        HandleException(QString::fromUtf8(e.what()));
    } catch (...) {
        HandleException(QStringLiteral("Unknown error"));
    }
    return false;
}

int TFendrakeApplication::RunGuarded(const std::function<int()> &run)
{
    QString text;
    try {
        return run();
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    qCWarning(lcAppErrors).noquote() << "fatal error:" << text;
    if (showError) {
        QString caption = connectionSettings().GetAppName();
        if (caption.isEmpty())
            caption = QCoreApplication::applicationName();
        showError(caption, text);
    }
    return 1;
}

void TFendrakeApplication::HandleException(const QString &text)
{
    qCWarning(lcAppErrors).noquote() << "unhandled error:" << text;
    if (TdmMain *dm = dmMain())
        dm->ReportError(text);
    if (showError)
        showError(connectionSettings().GetAppName(), text);
}
