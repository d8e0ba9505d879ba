/*
 * Installs itself as an application-wide event filter, so eventFilter sees each Show event and
 * widens every message box once to fit its caption. An exception that escapes notify is logged,
 * reported through the data module when one exists, and shown, and then dispatching goes on. One
 * that escapes RunGuarded's function is fatal and gives exit code 1. Both paths show the error
 * through showError, which can be replaced.
 */
#include "app/application.h"

#include "frame/connectionsettings.h"
#include "frame/dmmain.h"
#include "frame/ucl/widgets.h"

#include <QGridLayout>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSpacerItem>

#include <cstdio>
#include <exception>

Q_LOGGING_CATEGORY(lcAppErrors, "fendrake.app.errors")

TFendrakeApplication::TFendrakeApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    installEventFilter(this);
    showError = [](const QString &caption, const QString &text) {
        QMessageBox::critical(ucl::FrontWindow(), caption, text);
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
    // Reached only after a caught exception, so the event counts as unhandled.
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
        // When the settings have an empty app name, the Qt application name is used as the caption
        // instead.
        QString caption = connectionSettings().GetAppName();
        if (caption.isEmpty())
            caption = QCoreApplication::applicationName();
        showError(caption, text);
    }
    return 1;
}

bool TFendrakeApplication::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        auto *box = qobject_cast<QMessageBox *>(watched);
        auto *grid = box ? qobject_cast<QGridLayout *>(box->layout()) : nullptr;
        // The property marks a box that has been widened already, so a box shown again does not
        // get a second spacer.
        if (grid && !box->property("captionFitted").toBool()) {
            box->setProperty("captionFitted", true);
            // The caption in a bold title font, the window's icon and its three buttons.
            QFont font = box->font();
            font.setBold(true);
            const int needed = QFontMetrics(font).horizontalAdvance(box->windowTitle()) + 120;
            // A zero-height spacer in a new bottom row that spans every column raises the grid's
            // minimum width to needed without adding any height.
            grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    return QApplication::eventFilter(watched, event);
}

void TFendrakeApplication::HandleException(const QString &text)
{
    qCWarning(lcAppErrors).noquote() << "unhandled error:" << text;
    // Before the data module exists, dmMain() gives null, and only the log and the box report the
    // error.
    if (TdmMain *dm = dmMain())
        dm->ReportError(text);
    if (showError)
        showError(connectionSettings().GetAppName(), text);
}
