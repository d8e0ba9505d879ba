/*
 * Qt Test cases for the widget helpers. answerNextBox answers modal message boxes by queuing a
 * zero-delay timer before the blocking call; the timer fires inside the box's own event loop,
 * finds the active modal widget and clicks the chosen button. The other cases check RunProgram's
 * result and argument passing, how ArrangeControls packs children left to right, and where the
 * text drawing helpers place their text.
 */
#include "frame/ucl/widgets.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Widget helpers, driven offscreen.
class TestWidgets : public QObject
{
    Q_OBJECT

    // Answers the next modal message box with the given button; records its text.
    void answerNextBox(QMessageBox::StandardButton button, QString *text = nullptr,
                       QString *title = nullptr)
    {
        // The pointers are captured by value and point at the caller's locals, which live on while
        // the box blocks. QVERIFY here returns only from the lambda.
        QTimer::singleShot(0, this, [=] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            if (text)
                *text = box->text();
            if (title)
                *title = box->windowTitle();
            box->button(button)->click();
        });
    }

private slots:
    void confirmYesNo_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("expected");
        // Each row answers with one button and expects the matching result from ConfirmYesNo.
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
    }
    void confirmYesNo()
    {
        QFETCH(int, button);
        QFETCH(bool, expected);
        QString text, title;
        answerNextBox(QMessageBox::StandardButton(button), &text, &title);
        QCOMPARE(ucl::ConfirmYesNo(QStringLiteral("Clear Flag"),
                                   QStringLiteral("Do you want to clear the flag?")),
                 expected);
        QCOMPARE(title, QStringLiteral("Clear Flag"));
        QCOMPARE(text, QStringLiteral("Do you want to clear the flag?"));
    }

    void runProgramFailureWarns()
    {
        QString text;
        answerNextBox(QMessageBox::Ok, &text);
        // The failure raises a box, answered with Ok, so the call returns false.
        QVERIFY(!ucl::RunProgram(QStringLiteral("/nonexistent/tool"), {}, true, 1000));
        QCOMPARE(text, QStringLiteral("Unable to start program /nonexistent/tool"));
    }

    void runProgramArgumentsAreNotShellText()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("made; rm -rf x"));
        // The argument holds shell syntax; it must reach the program as one plain argument.
        QVERIFY(ucl::RunProgram(QStringLiteral("/usr/bin/touch"), {marker}, true, 5000));
        QVERIFY(QFile::exists(marker));
        // sleep 1 under a 200 ms limit cannot finish in time.
        QVERIFY2(!ucl::RunProgram(QStringLiteral("/bin/sleep"), {QStringLiteral("1")}, true, 200),
                 "a time-out gives false");
    }

    void arrangeControls()
    {
        QWidget panel;
        panel.resize(500, 30);
        auto add = [&panel](QWidget *w, int x, int width, const char *name) {
            w->setParent(&panel);
            w->setObjectName(QLatin1String(name));
            w->setGeometry(x, 2, width, 20);
            return w;
        };
        // Deliberately out of order: layout follows the left edges.
        add(new QPushButton, 200, 30, "btnC");
        add(new QPushButton, 10, 40, "btnA");
        add(new QFrame, 100, 2, "bvl1");
        add(new QFrame, 120, 2, "bvl2"); // directly after another bevel
        add(new QPushButton, 60, 25, "btnB");
        QWidget *hidden = add(new QPushButton, 5, 50, "btnHidden");
        hidden->hide();
        add(new QFrame, 300, 2, "bvl3"); // after a button: stays

        // With true and a margin of 10, visible children are laid from x 4 in left-edge order,
        // each one's width plus 1 apart. btnA (40) puts btnB at 45, then bvl1 at 71, btnC at 74
        // and bvl3 at 105. bvl2 is hidden as a second bevel in a row, btnHidden keeps its place,
        // and the width is 105 + 3 + 10 = 118.
        ucl::ArrangeControls(&panel, true, 10);
        auto x = [&panel](const char *name) {
            return panel.findChild<QWidget *>(QLatin1String(name))->x();
        };
        QCOMPARE(x("btnA"), 4);
        QCOMPARE(x("btnB"), 4 + 41);
        QCOMPARE(x("bvl1"), 4 + 41 + 26);
        QVERIFY(panel.findChild<QWidget *>(QStringLiteral("bvl2"))->isHidden());
        QCOMPARE(x("btnC"), 4 + 41 + 26 + 3);
        QCOMPARE(x("bvl3"), 4 + 41 + 26 + 3 + 31);
        QCOMPARE(panel.width(), 4 + 41 + 26 + 3 + 31 + 3 + 10);
        QCOMPARE(hidden->x(), 5);

        const int width = panel.width();
        // With false, the panel keeps its width whatever the margin.
        ucl::ArrangeControls(&panel, false, 99);
        QCOMPARE(panel.width(), width);

        // The list windows' button row: from 1, 5 pixels apart.
        ucl::ArrangeControls(&panel, false, 0, 1, 5);
        QCOMPARE(x("btnA"), 1);
        QCOMPARE(x("btnB"), 1 + 45);
        QCOMPARE(x("bvl1"), 1 + 45 + 30);
        QCOMPARE(x("btnC"), 1 + 45 + 30 + 7);
        QCOMPARE(x("bvl3"), 1 + 45 + 30 + 7 + 35);
        QCOMPARE(panel.width(), width);
    }

    void drawTextPlacement()
    {
        QImage image(300, 200, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        const QRect box(10, 20, 200, 100);
        const QString text = QStringLiteral("short");
        // The size Qt gives for top-left wrapped text; each helper's returned rect must have this
        // size, moved within box.
        const QRect measured =
            p.boundingRect(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);

        const QRect centred = ucl::DrawTextCentered(p, text, box);
        QCOMPARE(centred.size(), measured.size());
        QCOMPARE(centred.left(), box.left() + (box.width() - measured.width()) / 2);
        QCOMPARE(centred.top(), box.top() + (box.height() - measured.height()) / 2);

        // The first number places the text vertically (0 top, 1 middle, 2 bottom); a second number
        // of 1 puts it against the right edge.
        QCOMPARE(ucl::DrawTextAligned(p, text, box, 0, 0).top(), box.top());
        QCOMPARE(ucl::DrawTextAligned(p, text, box, 1, 0).top(),
                 box.top() + (box.height() - measured.height()) / 2);
        const QRect bottom = ucl::DrawTextAligned(p, text, box, 2, 1);
        QCOMPARE(bottom.bottom(), box.bottom());
        QCOMPARE(bottom.right(), box.right());

        // A long text wraps inside the width instead of running out of the box.
        const QString longText = QString(QStringLiteral("word ")).repeated(40);
        const QRect wrapped = ucl::DrawTextCentered(p, longText, box);
        QVERIFY(wrapped.width() <= box.width());
        QVERIFY(wrapped.height() > measured.height());
    }
};

// Creates the QApplication the widgets need and runs each private slot as a test, with
// confirmYesNo_data feeding rows to confirmYesNo.
QTEST_MAIN(TestWidgets)
#include "test_widgets.moc"
