/*
 * Checks the update progress window through the free routines that open, fill and close it. Each
 * test reaches the window only through UpdateWindow(), and cleanup closes it so every test starts
 * with none shown. The routines must do nothing when no window exists. Once the window is shown,
 * captions, message and progress land in child labels and a bar, which the tests look up by object
 * name. Placement is checked both with and without a visible splash form.
 */
#include "frame/frmclientupdate.h"
#include "frame/frmsplash.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScreen>
#include <QtTest>

class TestClientUpdate : public QObject
{
    Q_OBJECT
private slots:
    // cleanup runs after every test function, so a window left open by one test cannot turn the
    // next test's no-window checks false.
    void cleanup() { CloseUpdateWindow(); }

    // Every routine is called with no window open; none may create one, so UpdateWindow() must
    // still return null at the end.
    void routinesAreHarmlessWithoutTheWindow()
    {
        QVERIFY(!IsUpdateWindowShown());
        SetUpdateMessage(QStringLiteral("x"));
        SetUpdateCaptions(QStringLiteral("a"), QStringLiteral("b"));
        ShowUpdateProgress(10, 20);
        CloseUpdateWindow();
        QVERIFY(!IsUpdateWindowShown());
        QCOMPARE(UpdateWindow(), nullptr);
    }

    void textsAndProgress()
    {
        ShowUpdateWindow(QStringLiteral("Downloading executable..."));
        TfrmClientUpdate *w = UpdateWindow();
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Update process"));
        QCOMPARE(w->size(), QSize(534, 120));
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        auto *waiting = w->findChild<QLabel *>(QStringLiteral("lblWaiting"));
        auto *msg2 = w->findChild<QLabel *>(QStringLiteral("lblMsg2"));
        auto *message = w->findChild<QLabel *>(QStringLiteral("lblMessage"));
        auto *received = w->findChild<QLabel *>(QStringLiteral("lblReceived"));
        auto *bar = w->findChild<QProgressBar *>(QStringLiteral("PB"));
        auto *memo = w->findChild<QLabel *>(QStringLiteral("lblMemo"));
        QVERIFY(waiting && msg2 && message && received && bar && memo);
        QCOMPARE(waiting->text(), QStringLiteral("Waiting for update information..."));
        QCOMPARE(msg2->text(), QStringLiteral("File 1 of 1"));
        QCOMPARE(message->text(), QStringLiteral("Downloading executable..."));
        QVERIFY(message->isHidden()); // until the first progress
        QVERIFY(memo->text().startsWith(QStringLiteral("You are not required to take any action.")));
        QVERIFY(memo->text().contains(QStringLiteral("\n\nWhen the updated program")));

        // Builds the expected byte counts with the default locale and group separators forced on,
        // so 1234567 is written with separators and then padded to 12 characters, as the label is
        // expected to show it.
        QLocale locale;
        locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
        // With a non-zero total (the second argument) the label reads "Total:", the bar's maximum
        // becomes that total and its value the received count.
        ShowUpdateProgress(1000, 1234567);
        QVERIFY(message->isVisible() && received->isVisible() && bar->isVisible());
        QCOMPARE(received->text(),
                 QStringLiteral("Total: ") + locale.toString(1234567).rightJustified(12) + QStringLiteral(" bytes"));
        QVERIFY(received->text().contains(locale.groupSeparator()));
        QCOMPARE(bar->maximum(), 1234567);
        QCOMPARE(bar->value(), 1000);

        // With a zero total the label shows the received count instead, and the bar hides.
        ShowUpdateProgress(4096, 0);
        QCOMPARE(received->text(),
                 QStringLiteral("Received: ") + locale.toString(4096).rightJustified(12) + QStringLiteral(" bytes"));
        QVERIFY(bar->isHidden());

        // Both zero returns the window to its waiting look: only the waiting caption and the file
        // counter stay visible.
        ShowUpdateProgress(0, 0);
        QVERIFY(received->isHidden() && bar->isHidden() && message->isHidden());
        QVERIFY(waiting->isVisible() && msg2->isVisible());

        SetUpdateCaptions(QStringLiteral("Saving files..."), QStringLiteral("File 2 of 3"));
        QCOMPARE(waiting->text(), QStringLiteral("Saving files..."));
        QCOMPARE(msg2->text(), QStringLiteral("File 2 of 3"));
        // An empty message keeps the previous text rather than clearing it.
        SetUpdateMessage(QString());
        QCOMPARE(message->text(), QStringLiteral("Downloading executable..."));
    }

    void placedUnderTheSplashElseCentred()
    {
        ShowUpdateWindow(QString());
        // Without a splash the window is centred on the primary screen; the integer divisions use
        // the fixed 534x120 size checked in textsAndProgress.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(UpdateWindow()->pos(),
                 QPoint((screen.width() - 534) / 2, (screen.height() - 120) / 2));
        CloseUpdateWindow();

        // With the splash shown, the update window sits right below it with the same left edge and
        // width. Its top is r.bottom() + 1 because QRect::bottom() is the last row inside the
        // splash.
        TfrmSplash splash;
        splash.move(40, 30);
        splash.show();
        ShowUpdateWindow(QString());
        const QRect r = splash.geometry();
        QCOMPARE(UpdateWindow()->geometry().left(), r.left());
        QCOMPARE(UpdateWindow()->geometry().top(), r.bottom() + 1);
        QCOMPARE(UpdateWindow()->width(), r.width());
    }
};

QTEST_MAIN(TestClientUpdate)
#include "test_clientupdate.moc"
