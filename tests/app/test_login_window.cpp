// The program started again and again on a desktop with a window manager (an X display of its
// own with openbox, tests/harness/with-window-manager): at every start the login dialog lies
// under the splash, as wide as it, whenever the window manager frames the splash.

#include "../harness/xdgfolders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QtTest>

class TestLoginWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QProcessEnvironment m_env;

    static QByteArray xdotool(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(1000);
            return {};
        }
        return p.readAllStandardOutput();
    }

    // The shown windows of a process, as the X server has them on the screen.
    static QList<QRect> windowsOf(qint64 pid)
    {
        QList<QRect> windows;
        const QList<QByteArray> ids = xdotool({QStringLiteral("search"), QStringLiteral("--all"),
                                               QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--pid"), QString::number(pid)})
                                          .split('\n');
        for (const QByteArray &id : ids) {
            if (id.trimmed().isEmpty())
                continue;
            QHash<QByteArray, int> values;
            const QByteArray shell = xdotool({QStringLiteral("getwindowgeometry"),
                                              QStringLiteral("--shell"), QString::fromLatin1(id)});
            for (const QByteArray &line : shell.split('\n')) {
                const qsizetype eq = line.indexOf('=');
                if (eq > 0)
                    values.insert(line.left(eq), line.mid(eq + 1).toInt());
            }
            if (values.contains("WIDTH"))
                windows.append(QRect(values.value("X"), values.value("Y"), values.value("WIDTH"),
                                     values.value("HEIGHT")));
        }
        return windows;
    }

    static QString describe(const QList<QRect> &windows)
    {
        QStringList out;
        for (const QRect &r : windows)
            out << QStringLiteral("%1x%2 at %3,%4")
                       .arg(r.width())
                       .arg(r.height())
                       .arg(r.x())
                       .arg(r.y());
        return out.isEmpty() ? QStringLiteral("no window") : out.join(QStringLiteral("; "));
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            qgetenv("FK_QPA_PLATFORM") != QByteArrayLiteral("xcb"))
            QSKIP("needs an X display with a window manager: run it through ctest "
                  "(tests/harness/with-window-manager)");
        QVERIFY(m_home.isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("QT_LOGGING_RULES"),
                     QStringLiteral("fendrake.app.start.info=true"));
        m_env = fk::test::WithPrivateXdgFolders(m_home.path(), m_env);
    }

    // The splash is frameless; until the window manager has framed it, its frame reads 1x1.
    // The dialog is placed from the splash's own area: never 1 pixel wide, never over it.
    void theLoginDialogLiesUnderTheSplashAtEveryStart()
    {
        constexpr int kStarts = 10;
        for (int start = 1; start <= kStarts; ++start) {
            QProcess program;
            program.setProcessEnvironment(m_env);
            program.setProcessChannelMode(QProcess::SeparateChannels);
            // No server listens there: the login dialog comes before the connection.
            program.start(QStringLiteral(FK_FENDRAKE),
                          {QStringLiteral("/HOST:127.0.0.1"), QStringLiteral("/PORT:9")});
            QVERIFY(program.waitForStarted(10000));
            QByteArray log;
            QElapsedTimer clock;
            clock.start();
            while (!log.contains("login dialog painted") && program.state() == QProcess::Running &&
                   clock.elapsed() < 30000) {
                program.waitForReadyRead(100);
                log += program.readAllStandardError();
            }
            QRect splash;
            QRect dialog;
            QList<QRect> seen;
            bool under = false;
            // The window manager frames and maps in its own time: what it shows settles.
            clock.restart();
            while (log.contains("login dialog painted") && !under && clock.elapsed() < 3000) {
                seen = windowsOf(program.processId());
                splash = dialog = QRect();
                for (const QRect &r : std::as_const(seen)) {
                    if (r.height() == 285)
                        splash = r;
                    else if (r.height() == 92)
                        dialog = r;
                }
                under = splash.isValid() && dialog.isValid() && dialog.left() == splash.left() &&
                        dialog.width() == splash.width() && dialog.top() == splash.bottom() + 1;
                if (!under)
                    QTest::qWait(50);
            }
            program.terminate();
            if (!program.waitForFinished(10000)) {
                program.kill();
                program.waitForFinished(1000);
            }
            QVERIFY2(
                log.contains("login dialog painted"),
                qPrintable(
                    QStringLiteral("start %1: %2").arg(start).arg(QString::fromLocal8Bit(log))));
            QVERIFY2(under, qPrintable(QStringLiteral("start %1 of %2: %3")
                                           .arg(start)
                                           .arg(kStarts)
                                           .arg(describe(seen))));
        }
    }
};

QTEST_GUILESS_MAIN(TestLoginWindow)
#include "test_login_window.moc"
