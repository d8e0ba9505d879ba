// The prompt with remembered answers: the history's rules (order, duplicates, length, case,
// blanks), the registry key it lives under and that reading creates none, and the dialog:
// trimmed answers, the number check of the control-number question, Cancel.

#include "frame/dlgmruprompt.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/profile.h"
#include "platform/settings/registry.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Replaces the form message sink that init installs through setFormMessages: confirm always
// answers yes, and every error and warning text is collected in errors so tests can compare
// exactly what the user would have been shown.
class RecordingMessages : public TFormMessages
{
public:
    bool confirm(QWidget *, const QString &, const QString &) override { return true; }
    void error(QWidget *, const QString &caption, const QString &text) override
    {
        // Errors are stored as "caption: text", which is why notANumberKeepsDialogOpen expects its
        // message to start with "Error: ".
        errors.append(caption + QStringLiteral(": ") + text);
        // onError lets a test act while the error is being reported, that is while the dialog is
        // still open; init resets it to null before every test.
        if (onError)
            onError();
    }
    // Warnings keep only their text, without the caption.
    void warning(QWidget *, const QString &, const QString &text) override { errors.append(text); }
    QStringList errors;
    std::function<void()> onError;
};

// Returns null when no modal widget is showing or when the modal widget is not a TdlgMRUPrompt;
// the timers in runPrompt poll this because Prompt blocks in the dialog's own event loop.
TdlgMRUPrompt *openPrompt()
{
    return qobject_cast<TdlgMRUPrompt *>(QApplication::activeModalWidget());
}

// Runs Prompt; `script` drives the dialog once it shows. A dialog left open is cancelled
// after 20 s so that a failing script cannot hang the test.
bool runPrompt(const QString &section, QString &value,
               const std::function<void(TdlgMRUPrompt &)> &script,
               const QString &caption = QStringLiteral("Find"),
               const QString &label = QStringLiteral("Control number:"))
{
    // Polls every 5 ms from inside the modal loop that Prompt runs, since the test cannot act on
    // the dialog until Prompt has shown it.
    QTimer starter;
    starter.setInterval(5);
    QObject::connect(&starter, &QTimer::timeout, [&] {
        // Focus only settles once the dialog is the active window; a loaded machine may show
        // it some turns of the event loop before that.
        TdlgMRUPrompt *dlg = openPrompt();
        if (!dlg || !dlg->isVisible() || !dlg->isActiveWindow())
            return;
        // Stopped before the script runs, so the script runs once even when it takes longer than
        // the interval or spins the event loop itself.
        starter.stop();
        script(*dlg);
    });
    starter.start();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // reject makes Prompt return false, so a stuck test fails its checks instead of hanging
    // forever.
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (TdlgMRUPrompt *dlg = openPrompt())
            dlg->reject();
    });
    watchdog.start(20000);
    // Prompt blocks until the dialog closes and returns true for OK and false for Cancel; value is
    // both the text first shown and, on OK, the answer returned.
    return TdlgMRUPrompt::Prompt(section, caption, label, value);
}

// Clearing first removes the initial value that Prompt put in the combo, so only the typed text is
// submitted; keyClicks types it one character at a time, as a user would.
void typeAnswer(TdlgMRUPrompt &dlg, const QString &text)
{
    dlg.cboLookup->lineEdit()->clear();
    QTest::keyClicks(dlg.cboLookup->lineEdit(), text);
}

// Lists the drop-down entries in display order, which is how tests see what a prompt offers from
// its history.
QStringList comboItems(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

} // namespace

class TestMruPrompt : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function: it clears the recorded errors and the callback, installs the
    // recorder, and deletes the MRUPrompt key so every test starts with no stored history.
    void init()
    {
        messages.errors.clear();
        messages.onError = nullptr;
        setFormMessages(&messages);
        ucl::ProgramRegistry().deleteKey(QStringLiteral("MRUPrompt"));
    }
    // Uninstalls the recorder after each test function.
    void cleanup() { setFormMessages(nullptr); }

    void historyRules_data();
    void historyRules();
    void fiftyEntriesAtMostOldestDropped();
    void dropDownShowsRecentThenSorted();
    void storedUnderTheRegistryRootPerSection();
    void readingCreatesNoKey();
    void toInt32_data();
    void toInt32();

    void answerIsTrimmedAndRemembered();
    void dialogShowsCaptionLabelAndValue();
    void notANumberKeepsDialogOpen_data();
    void notANumberKeepsDialogOpen();
    void otherSectionsTakeAnyText();
    void cancelLeavesValueAndRemembersNothing();
    void sectionsKeepSeparateHistories();

private:
    RecordingMessages messages;
};

// Each row gives the answers passed to remember in order and the entries expected, newest first;
// for "again moves to front", a, b, c gives c, b, a, and giving a again moves it to the front, so
// the list becomes a, c, b.
void TestMruPrompt::historyRules_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("newest first") << QStringList{"a", "b", "c"} << QStringList{"c", "b", "a"};
    QTest::newRow("again moves to front")
        << QStringList{"a", "b", "c", "a"} << QStringList{"a", "c", "b"};
    QTest::newRow("same text kept once") << QStringList{"x", "x", "x"} << QStringList{"x"};
    // Matching ignores case: SMITH replaces Smith and moves to the front with the newest spelling,
    // while jones keeps its place.
    QTest::newRow("case: one entry, latest spelling")
        << QStringList{"Smith", "jones", "SMITH"} << QStringList{"SMITH", "jones"};
    QTest::newRow("blanks around are dropped")
        << QStringList{"  123 ", "123"} << QStringList{"123"};
    QTest::newRow("blank answers not kept") << QStringList{"a", "", "   "} << QStringList{"a"};
}

// Checks both the list in memory and a save and load round trip through the program registry under
// section "rules".
void TestMruPrompt::historyRules()
{
    QFETCH(QStringList, answers);
    QFETCH(QStringList, entries);
    TMRUHistory history;
    for (const QString &a : answers)
        history.remember(a);
    QCOMPARE(history.entries(), entries);

    // What is saved reads back the same.
    settings::Registry registry = ucl::ProgramRegistry();
    history.save(registry, QStringLiteral("rules"));
    TMRUHistory loaded;
    loaded.load(ucl::ProgramRegistry(), QStringLiteral("rules"));
    QCOMPARE(loaded.entries(), entries);
}

// Answers 1 to 55 exceed the limit of 50, so the five oldest (1 to 5) are dropped, leaving 55
// first and 6 last; giving 10 again moves it to the front without adding an entry.
void TestMruPrompt::fiftyEntriesAtMostOldestDropped()
{
    TMRUHistory history;
    for (int i = 1; i <= 55; ++i)
        history.remember(QString::number(i));
    QCOMPARE(history.entries().size(), 50);
    QCOMPARE(history.entries().first(), QStringLiteral("55"));
    QCOMPARE(history.entries().last(), QStringLiteral("6"));
    // Giving an old answer again keeps the length.
    history.remember(QStringLiteral("10"));
    QCOMPARE(history.entries().size(), 50);
    QCOMPARE(history.entries().first(), QStringLiteral("10"));

    settings::Registry registry = ucl::ProgramRegistry();
    history.save(registry, QStringLiteral("long"));
    TMRUHistory loaded;
    loaded.load(ucl::ProgramRegistry(), QStringLiteral("long"));
    QCOMPARE(loaded.entries(), history.entries());
}

// Remembered newest first, the order is grape, date, cherry, banana, kiwi, fig, Apple, pear; items
// keeps the first five in that order, then sorts the rest without regard to case, giving Apple,
// fig, pear.
void TestMruPrompt::dropDownShowsRecentThenSorted()
{
    TMRUHistory history;
    for (const char *a : {"pear", "Apple", "fig", "kiwi", "banana", "cherry", "date", "grape"})
        history.remember(QString::fromLatin1(a));
    // Five newest in their order, then the rest alphabetically without case.
    QCOMPARE(history.items(),
             (QStringList{"grape", "date", "cherry", "banana", "kiwi", "Apple", "fig", "pear"}));
}

// Accepting the initial value Smith in section 102, which has no number check, writes a single
// value named Item1 under MRUPrompt\102.
void TestMruPrompt::storedUnderTheRegistryRootPerSection()
{
    QString value = QStringLiteral("Smith");
    QVERIFY(runPrompt(QStringLiteral("102"), value,
                      [](TdlgMRUPrompt &dlg) { QTest::mouseClick(dlg.btnOk, Qt::LeftButton); }));
    const settings::Registry registry = ucl::ProgramRegistry();
    QVERIFY(registry.keyExists(QStringLiteral("MRUPrompt\\102")));
    QCOMPARE(registry.valueNames(QStringLiteral("MRUPrompt\\102")), QStringList{"Item1"});
    QCOMPARE(registry.readString(QStringLiteral("MRUPrompt\\102"), QStringLiteral("Item1")),
             QStringLiteral("Smith"));
    // The program registry's root must sit under the Software branch followed by the vendor key.
    QVERIFY(registry.rootPath().startsWith(QStringLiteral("Software\\Mossbridge\\")));
}

// Loading a section that was never saved gives an empty history, and the key is not created; init
// has already deleted MRUPrompt, so any key found here could only have been created by this test.
void TestMruPrompt::readingCreatesNoKey()
{
    TMRUHistory history;
    history.load(ucl::ProgramRegistry(), QStringLiteral("never"));
    QVERIFY(history.entries().isEmpty());
    // A prompt that is cancelled reads the history only.
    QString value;
    QVERIFY(!runPrompt(QStringLiteral("Hallowick"), value, [](TdlgMRUPrompt &dlg) {
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    }));
    const settings::Registry registry = ucl::ProgramRegistry();
    QVERIFY(!registry.keyExists(QStringLiteral("MRUPrompt")));
    QVERIFY(!registry.keyExists(QStringLiteral("MRUPrompt\\never")));
}

// Rows cover an optional sign, decimal, and $, 0x or 0X hexadecimal; the 32-bit limits; and
// rejected text such as blanks, a bare sign or prefix, hex digits without a prefix and a decimal
// point. The smallest value is written as -2147483647 - 1 because 2147483648 does not fit in an
// int literal.
void TestMruPrompt::toInt32_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "123" << true << 123;
    QTest::newRow("minus") << "-42" << true << -42;
    QTest::newRow("plus") << "+7" << true << 7;
    QTest::newRow("dollar hex") << "$1F" << true << 31;
    QTest::newRow("0x hex") << "0x10" << true << 16;
    QTest::newRow("0X hex") << "0XfF" << true << 255;
    QTest::newRow("negative hex") << "-$10" << true << -16;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    QTest::newRow("smallest") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("overflow") << "2147483648" << false << 0;
    QTest::newRow("far overflow") << "99999999999999999999" << false << 0;
    QTest::newRow("letter") << "12a" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("prefix only") << "$" << false << 0;
    QTest::newRow("inner blank") << "1 2" << false << 0;
    QTest::newRow("hex without prefix") << "1F" << false << 0;
    QTest::newRow("decimal point") << "1.5" << false << 0;
}

void TestMruPrompt::toInt32()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    qint32 got = 0;
    // got is compared only when conversion succeeds; failing rows set no expectation for it.
    QCOMPARE(TdlgMRUPrompt::ToInt32(text, &got), ok);
    if (ok)
        QCOMPARE(got, value);
}

// Return in the combo accepts the answer just as OK does, and the blanks around "  123  " are
// removed both from the returned value and from what is stored.
void TestMruPrompt::answerIsTrimmedAndRemembered()
{
    QString value;
    QVERIFY(runPrompt(QStringLiteral("101"), value, [](TdlgMRUPrompt &dlg) {
        typeAnswer(dlg, QStringLiteral("  123  "));
        QTest::keyClick(dlg.cboLookup, Qt::Key_Return);
    }));
    QCOMPARE(value, QStringLiteral("123"));
    QVERIFY(messages.errors.isEmpty());

    // The next prompt of the question offers it.
    QStringList offered;
    // The second prompt starts with 9, but the combo lists only the stored 123; accepting 9 then
    // stores it ahead of 123.
    QString next = QStringLiteral("9");
    QVERIFY(runPrompt(QStringLiteral("101"), next, [&](TdlgMRUPrompt &dlg) {
        offered = comboItems(dlg.cboLookup);
        QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
    }));
    QCOMPARE(offered, QStringList{"123"});
    QCOMPARE(next, QStringLiteral("9"));
    TMRUHistory history;
    history.load(ucl::ProgramRegistry(), QStringLiteral("101"));
    QCOMPARE(history.entries(), (QStringList{"9", "123"}));
}

// Caption and label become the window title and the text of lblText, and the value passed in is
// shown as the combo's current text; the result is ignored because the script always cancels.
void TestMruPrompt::dialogShowsCaptionLabelAndValue()
{
    QString value = QStringLiteral("start");
    QString caption, label, text;
    runPrompt(
        QStringLiteral("Hallowick"), value,
        [&](TdlgMRUPrompt &dlg) {
            caption = dlg.windowTitle();
            label = dlg.lblText->text();
            text = dlg.cboLookup->currentText();
            QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
        },
        QStringLiteral("Link to Hallowick"), QStringLiteral("Hallowick car id:"));
    QCOMPARE(caption, QStringLiteral("Link to Hallowick"));
    QCOMPARE(label, QStringLiteral("Hallowick car id:"));
    QCOMPARE(text, QStringLiteral("start"));
}

// Section 101 requires a decimal number; 4294967296 is beyond 32 bits, and the hexadecimal forms
// that ToInt32 accepts are still rejected here.
void TestMruPrompt::notANumberKeepsDialogOpen_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("letter") << "12a";
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "   ";
    QTest::newRow("overflow") << "4294967296";
    // Control numbers are decimal: the runtime's hexadecimal forms are not numbers here.
    QTest::newRow("dollar hex") << "$1F";
    QTest::newRow("0x hex") << "0x1F";
}

// After a rejected OK the dialog must stay visible, give focus back to the combo, report exactly
// one error quoting the text as typed (blanks included), and store nothing.
void TestMruPrompt::notANumberKeepsDialogOpen()
{
    QFETCH(QString, typed);
    bool openAfterOk = false;
    bool focusOnCombo = false;
    QString value = QStringLiteral("unchanged");
    const bool result = runPrompt(QStringLiteral("101"), value, [&](TdlgMRUPrompt &dlg) {
        typeAnswer(dlg, typed);
        QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
        openAfterOk = dlg.isVisible();
        // The focus may land on the combo itself or on its line edit, so either one counts.
        focusOnCombo = dlg.cboLookup->hasFocus() || dlg.cboLookup->lineEdit()->hasFocus();
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    });
    QVERIFY(openAfterOk);
    QVERIFY(focusOnCombo);
    QVERIFY(!result);
    QCOMPARE(value, QStringLiteral("unchanged"));
    QCOMPARE(
        messages.errors,
        QStringList{QStringLiteral("Error: Entered Value \"%1\" Is NOT a Number!!!").arg(typed)});
    QVERIFY(!ucl::ProgramRegistry().keyExists(QStringLiteral("MRUPrompt\\101")));
}

// Section 102 accepts any text after trimming: " 12a " becomes 12a, while empty and all-blank
// answers are returned as empty text but not remembered, so only 12a is stored.
void TestMruPrompt::otherSectionsTakeAnyText()
{
    for (const QString &typed : {QStringLiteral(" 12a "), QString(), QStringLiteral("   ")}) {
        QString value = QStringLiteral("old");
        QVERIFY(runPrompt(QStringLiteral("102"), value, [&](TdlgMRUPrompt &dlg) {
            typeAnswer(dlg, typed);
            QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
        }));
        QCOMPARE(value, typed.trimmed());
    }
    QVERIFY(messages.errors.isEmpty());
    TMRUHistory history;
    history.load(ucl::ProgramRegistry(), QStringLiteral("102"));
    QCOMPARE(history.entries(), QStringList{"12a"});
}

// Escape cancels just as the Cancel button does: the value stays the same and no section key is
// written.
void TestMruPrompt::cancelLeavesValueAndRemembersNothing()
{
    QString value = QStringLiteral("keep me");
    QVERIFY(!runPrompt(QStringLiteral("102"), value, [](TdlgMRUPrompt &dlg) {
        typeAnswer(dlg, QStringLiteral("typed"));
        QTest::keyClick(dlg.cboLookup, Qt::Key_Escape);
    }));
    QCOMPARE(value, QStringLiteral("keep me"));
    QVERIFY(!ucl::ProgramRegistry().keyExists(QStringLiteral("MRUPrompt\\102")));
}

// Histories are kept per section: 201 receives ACME and then Bolt, 202 receives Lot 7, and each
// drop-down shows only its own entries, newest first.
void TestMruPrompt::sectionsKeepSeparateHistories()
{
    const auto answer = [](const QString &section, const QString &text) {
        QString value = text;
        return runPrompt(section, value,
                         [](TdlgMRUPrompt &dlg) { QTest::mouseClick(dlg.btnOk, Qt::LeftButton); });
    };
    QVERIFY(answer(QStringLiteral("201"), QStringLiteral("ACME")));
    QVERIFY(answer(QStringLiteral("202"), QStringLiteral("Lot 7")));
    QVERIFY(answer(QStringLiteral("201"), QStringLiteral("Bolt")));

    QStringList first, second;
    QString value;
    // Rejecting directly closes the prompt without accepting anything, so reading the items stores
    // nothing new.
    runPrompt(QStringLiteral("201"), value, [&](TdlgMRUPrompt &dlg) {
        first = comboItems(dlg.cboLookup);
        dlg.reject();
    });
    runPrompt(QStringLiteral("202"), value, [&](TdlgMRUPrompt &dlg) {
        second = comboItems(dlg.cboLookup);
        dlg.reject();
    });
    QCOMPARE(first, (QStringList{"Bolt", "ACME"}));
    QCOMPARE(second, QStringList{"Lot 7"});
}

int main(int argc, char **argv)
{
    // The remembered answers go to a registry of this test's own.
    QTemporaryDir home;
    // Stops with exit code 1 if no temporary directory can be made, instead of running against the
    // user's real settings.
    if (!home.isValid())
        return 1;
    // Both variables are set before QApplication is created and before any test runs; the
    // directory is deleted when home goes out of scope after qExec returns.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QApplication app(argc, argv);
    TestMruPrompt test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_mruprompt.moc"
