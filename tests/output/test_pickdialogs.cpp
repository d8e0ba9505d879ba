// The filter dialog's pages without a server, offscreen: the kinds, the values written back
// by OK and Cancel, and dates read in the short date format and returned in the caller's.
#include "frame/test_periph_modal.h"

#include "output/dlgfilter.h"
#include "output/pickdialogs.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

namespace {

// Presses the button of that objectName on the shown filter dialog after action.
void pressWhenShown(const QString &button, std::function<void(TdlgFilter *)> action = {})
{
    // The callback must be armed before Execute is called, because Execute blocks while the dialog
    // is modal. The action runs first, so it sees the fields Execute filled and can edit them
    // before the button closes the dialog.
    whenShown<TdlgFilter>([button, action](TdlgFilter *dialog) {
        if (action)
            action(dialog);
        // findChild returns null when no button has that objectName, so a wrong name crashes the
        // test instead of failing it.
        dialog->findChild<QPushButton *>(button)->click();
    });
}

// Fails the test when a modal dialog shows within the next events, and closes it.
class NothingShown
{
public:
    NothingShown()
    {
        // It polls every 20 ms, so the 100 ms wait in shown() gives about five chances to catch a
        // modal widget.
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                m_shown = true;
                // Closing the widget ends its modal loop, so a dialog that shows by mistake cannot
                // hang the test. It is only recorded as a failure.
                w->close();
            }
        });
        m_timer.start();
    }
    bool shown()
    {
        // qWait processes events while it waits, which lets the timer fire. Without the wait,
        // shown() would report only what had been seen so far.
        QTest::qWait(100);
        return m_shown;
    }

private:
    QTimer m_timer;
    bool m_shown = false;
};

} // namespace

class TestPickDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void shortDatesAreRead_data();
    void shortDatesAreRead();
    void kindOutsideThePagesFails_data();
    void kindOutsideThePagesFails();
    void lookupRangeIsNotImplemented();
    void valueCancelledStillReturnsTheText();
    void rangeLabelsAndValues();
    void dateRangeInTheCallersFormat();
    void unreadableStartDateShowsNothing();
    void oneDialogOfTheRun();
    void centredOnTheMainWindow();
};

void TestPickDialogs::initTestCase()
{
    // The workstation's short date format is that of the locale: M/d/yy.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Every date row below assumes this format, so a different default locale fails here first
    // instead of in each data row.
    QCOMPARE(pick::ShortDateFormat(), QStringLiteral("M/d/yy"));
}

void TestPickDialogs::shortDatesAreRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    // The two-digit year pivots at 50: "49" reads as 2049, while "50" in the next row reads as
    // 1950.
    QTest::newRow("two-digit year before the epoch's turn") << "1/2/49" << QDate(2049, 1, 2);
    QTest::newRow("two-digit year from the epoch") << "1/2/50" << QDate(1950, 1, 2);
    QTest::newRow("four-digit year, leading zeros") << "11/01/2026" << QDate(2026, 11, 1);
    QTest::newRow("blanks around") << " 12/31/1999 " << QDate(1999, 12, 31);
    // An invalid QDate in the expected column means the text must be rejected with EConvertError
    // rather than read.
    QTest::newRow("another order") << "2026-11-01" << QDate();
    QTest::newRow("no such day") << "2/30/2026" << QDate();
    QTest::newRow("empty") << "" << QDate();
}

void TestPickDialogs::shortDatesAreRead()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    if (date.isValid())
        QCOMPARE(pick::StrToDate(text), date);
    else
        QVERIFY_THROWS_EXCEPTION(EConvertError, pick::StrToDate(text));
}

void TestPickDialogs::kindOutsideThePagesFails_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("below") << -1;
    // The two rows probe each side of the kinds Execute accepts.
    QTest::newRow("above") << 6;
}

void TestPickDialogs::kindOutsideThePagesFails()
{
    QFETCH(int, kind);
    TdlgFilter dialog;
    QString v1, v2;
    // The guard is armed before Execute, so a page shown before the assertion is caught.
    NothingShown guard;
    try {
        dialog.Execute(kind, v1, v2, QStringLiteral("P"), QStringLiteral("C"), {}, false, {});
        QFAIL("no assertion");
    } catch (const EAssertionFailed &e) {
        QVERIFY(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("Bad Filter Dialog Selection Value (FdlgFilter")));
        // The message must also carry the source position given by the assertion, not just its
        // fixed text.
        QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("line 71")));
    }
    // A bad kind must fail before any page is shown.
    QVERIFY(!guard.shown());
}

void TestPickDialogs::lookupRangeIsNotImplemented()
{
    TdlgFilter dialog;
    QString message;
    // The message box is answered automatically and its text is captured, because this kind only
    // reports and never opens its own page.
    answerMessageBox(&message);
    QString v1 = QStringLiteral("a"), v2 = QStringLiteral("b");
    QCOMPARE(dialog.Execute(TdlgFilter::kLookupRange, v1, v2, {}, QStringLiteral("Range"), {},
                            false, {}),
             mrCancel);
    QCOMPARE(message, QStringLiteral("Not Implemented"));
    QVERIFY(!dialog.isVisible());
    // The caller's values come back unchanged after the refusal.
    QCOMPARE(v1, QStringLiteral("a"));
}

void TestPickDialogs::valueCancelledStillReturnsTheText()
{
    TdlgFilter dialog;
    QString caption;
    QString prompt;
    bool onlyPage = false;
    pressWhenShown(QStringLiteral("BitBtn2"), [&](TdlgFilter *d) {
        caption = d->windowTitle();
        prompt = d->findChild<QLabel *>(QStringLiteral("Label5"))->text();
        // Only the city page may be visible for a single value: tab 0 must be hidden and tab 2
        // shown.
        onlyPage = d->pgMain->currentWidget()->objectName() == QStringLiteral("shtJobCity") &&
                   !d->pgMain->isTabVisible(0) && d->pgMain->isTabVisible(2);
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("txtJobCity"));
        // The text is typed in lower case so that the upper-casing done on the way back can be
        // seen.
        QTest::keyClicks(edit, QStringLiteral("dallas tx"));
    });
    QString v1, v2;
    QCOMPARE(dialog.Execute(TdlgFilter::kValue, v1, v2, QStringLiteral("City"),
                            QStringLiteral("Find City"), {}, false, {}),
             mrCancel);
    QCOMPARE(caption, QStringLiteral("Find City"));
    QCOMPARE(prompt, QStringLiteral("City"));
    QVERIFY(onlyPage);
    // Cancel still writes the typed text back, upper-cased, into both v1 and v2.
    QCOMPARE(v1, QStringLiteral("DALLAS TX"));
    QCOMPARE(v2, QStringLiteral("DALLAS TX"));
}

void TestPickDialogs::rangeLabelsAndValues()
{
    TdlgFilter dialog;
    QStringList labels;
    pressWhenShown(QStringLiteral("BitBtn1"), [&](TdlgFilter *d) {
        labels << d->Label4->text() << d->Label6->text();
        d->Edit1->setText(QStringLiteral("a100"));
        d->Edit2->setText(QStringLiteral("a200"));
    });
    QString v1, v2;
    QCOMPARE(dialog.Execute(TdlgFilter::kRange, v1, v2, QStringLiteral("Stock"), {}, {}, false, {}),
             mrOk);
    // Each range label is the prompt followed by a fixed suffix.
    QCOMPARE(labels, (QStringList{"Stock, Start Value", "Stock, End Value"}));
    QCOMPARE(v1, QStringLiteral("A100"));
    QCOMPARE(v2, QStringLiteral("A200"));
}

void TestPickDialogs::dateRangeInTheCallersFormat()
{
    TdlgFilter dialog;
    QDate shownFrom, shownTo;
    pressWhenShown(QStringLiteral("BitBtn1"), [&](TdlgFilter *d) {
        shownFrom = d->findChild<QDateEdit *>(QStringLiteral("dtFrom"))->date();
        shownTo = d->findChild<QDateEdit *>(QStringLiteral("dtTo"))->date();
        d->dtTo->setDate(QDate(2026, 12, 5));
    });
    // The start date has a two-digit year and the end date a four-digit one. Both are read in the
    // short M/d/yy format, giving 1 Nov 2026 and 30 Nov 2026.
    QString v1 = QStringLiteral("11/1/26"), v2 = QStringLiteral("11/30/2026");
    QCOMPARE(dialog.Execute(TdlgFilter::kDateRange, v1, v2, {}, QStringLiteral("Range"), {}, false,
                            QStringLiteral("DD-MMM-YYYY")),
             mrOk);
    QCOMPARE(shownFrom, QDate(2026, 11, 1));
    QCOMPARE(shownTo, QDate(2026, 11, 30));
    // The dates are written back in the caller's DD-MMM-YYYY format: 1 Nov 2026 becomes
    // "01-Nov-2026", and the edited end date becomes "05-Dec-2026".
    QCOMPARE(v1, QStringLiteral("01-Nov-2026"));
    QCOMPARE(v2, QStringLiteral("05-Dec-2026"));

    // One date, cancelled: the picked date is still written back.
    pressWhenShown(QStringLiteral("BitBtn2"));
    QString day = QStringLiteral("3/4/2027"), unused;
    // With a single date, only the first value is read and written, so the second string stays
    // unused.
    QCOMPARE(dialog.Execute(TdlgFilter::kDate, day, unused, {}, {}, {}, false,
                            QStringLiteral("mm/dd/yyyy")),
             mrCancel);
    // The caller's mm/dd/yyyy format pads the date to "03/04/2027".
    QCOMPARE(day, QStringLiteral("03/04/2027"));
}

void TestPickDialogs::unreadableStartDateShowsNothing()
{
    TdlgFilter dialog;
    NothingShown guard;
    // The day-first text of another workstation's order.
    QString v1 = QStringLiteral("30/11/2026"), v2 = QStringLiteral("1/1/2027");
    QVERIFY_THROWS_EXCEPTION(EConvertError,
                             dialog.Execute(TdlgFilter::kDateRange, v1, v2, {}, {}, {}, false,
                                            QStringLiteral("DD-MMM-YYYY")));
    // The conversion fails before the dialog is shown.
    QVERIFY(!guard.shown());
}

void TestPickDialogs::oneDialogOfTheRun()
{
    // Owned by the main window: its child, centred on it.
    auto *mainWindow = new QWidget;
    TdlgFilter *dialog = TdlgFilter::CreateAutoForm(mainWindow);
    // CreateAutoForm records the instance in dlgFilter, and deleting the dialog resets it to null.
    QCOMPARE(dlgFilter, dialog);
    QCOMPARE(dialog->parentWidget(), mainWindow);
    delete mainWindow;
    QCOMPARE(dlgFilter, nullptr);

    // Owned by a plain object: deleted with it.
    auto *owner = new QObject;
    dialog = TdlgFilter::CreateAutoForm(owner);
    // An owner that is not a widget becomes the object parent but not the parent widget.
    QCOMPARE(dialog->parentWidget(), nullptr);
    delete owner;
    QCOMPARE(dlgFilter, nullptr);
}

// Created with the other forms (no parent), the dialog still shows centred on the main window.
void TestPickDialogs::centredOnTheMainWindow()
{
    QWidget mainWindow;
    mainWindow.setObjectName(QStringLiteral("frmMain"));
    // The window is placed away from the screen origin, so a dialog centred on the screen would
    // miss the expected point.
    mainWindow.setGeometry(400, 250, 900, 600);
    mainWindow.show();
    QObject owner;
    // The dialog has no parent widget here, so it finds the main window by its objectName
    // "frmMain" and centres on it.
    TdlgFilter *dialog = TdlgFilter::CreateAutoForm(&owner);
    QPoint centre;
    pressWhenShown(QStringLiteral("BitBtn2"),
                   [&centre](TdlgFilter *d) { centre = d->frameGeometry().center(); });
    QString value1, value2;
    dialog->Execute(TdlgFilter::kValue, value1, value2, QStringLiteral("Name"), QStringLiteral("Find"),
                    QString(), false, QString());
    const QPoint expected = mainWindow.frameGeometry().center();
    // A tolerance of two pixels allows for rounding when the centre is worked out from frames of
    // odd size.
    QVERIFY2((centre - expected).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2 instead of %3,%4")
                            .arg(centre.x()).arg(centre.y()).arg(expected.x()).arg(expected.y())));
}

QTEST_MAIN(TestPickDialogs)
#include "test_pickdialogs.moc"
