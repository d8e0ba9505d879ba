// The column chooser: its layouts in the registry (keys, defaults, round trip of custom
// columns), and the dialog driven offscreen: a grid without layouts, OK and Cancel, Save As
// and its refusals, Delete, ordering, and custom columns.

#include "frame/appuser.h"
#include "frame/customfields.h"
#include "frame/frmeditmessages.h"
#include "frame/test_periph_modal.h"
#include "frame/ucl/profile.h"
#include "platform/settings/registry.h"
#include "workflow/frmchecklist.h"
#include "workflow/reportlayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <optional>

namespace {

// Tests the column chooser in two ways: directly through TReportLayouts and TCustomFields against
// the program registry, and through TfrmCheckList::Execute with the dialog scripted once it
// appears. runChooser queues a script with whenShown, starts a watchdog, then blocks in Execute
// until the dialog closes. answerInput likewise queues the reply for the next QInputDialog before
// the click that opens it. RecordingMessages replaces the form message sink, so errors and
// confirmations are kept as text and never shown, and its answer decides what confirm returns.
// init deletes ReportColumns and resets the messages before every test and data row, so each one
// starts with no saved layouts.
const QString kGrid = QStringLiteral("Car Charges");
// Columns passed to Execute. A grid with no saved layout lists them in this order, and several
// tests compare the list against this order.
const QStringList kColumns{"ID", "OWNER", "AMOUNT", "NOTE"};

// Message sink installed by init through setFormMessages. confirm and error record "caption:
// text", while warning records only the text; both go into errors, so a test can compare one list
// of strings.
class RecordingMessages : public TFormMessages
{
public:
    bool confirm(QWidget *, const QString &caption, const QString &text) override
    {
        confirms << caption + QStringLiteral(": ") + text;
        // Returns the configured answer, so a test can drive both branches of a confirmation, as
        // deleteAsksAndRemovesTheLayout does with false and then true.
        return answer;
    }
    void error(QWidget *, const QString &caption, const QString &text) override
    {
        errors << caption + QStringLiteral(": ") + text;
    }
    void warning(QWidget *, const QString &, const QString &text) override { errors << text; }
    QStringList errors;
    QStringList confirms;
    // Defaults to yes. init assigns a fresh RecordingMessages, so a false set by one test does not
    // carry into the next.
    bool answer = true;
};

// The out values of one Execute.
struct Outcome
{
    bool ok = false;
    // These starting values differ from anything Execute produces for this grid: one unknown
    // column, landscape on, magnification 7. cancelWritesNothing can therefore tell that a
    // cancelled run left them alone.
    QStringList chosen{"untouched"};
    TCustomFields custom;
    // title and footer are in-out. runChooser fills them from its arguments before the call. An
    // empty title makes the dialog fall back to the form name, and an empty footer makes it
    // propose the user name.
    QString title;
    QString footer;
    bool shading = false;
    bool landscape = true;
    double magnification = 7;
};

// Runs Execute; script drives the dialog once it shows. A dialog left open is cancelled after
// 20 s so that a failing script cannot hang the test.
Outcome runChooser(const std::function<void(TfrmCheckList &)> &script, const QString &title = kGrid,
                   const QString &footer = QString(), const QStringList &choices = {})
{
    Outcome out;
    out.title = title;
    out.footer = footer;
    // Must be registered before Execute, because Execute runs a modal loop and returns only when
    // the dialog closes. The script runs inside that loop.
    whenShown<TfrmCheckList>([script](TfrmCheckList *dlg) { script(*dlg); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Rejects whatever modal dialog is on top when the timer fires.
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dlg->reject();
    });
    watchdog.start(20000);
    // Each out field is passed by reference. After a Cancel, the fields keep the values set in
    // Outcome and above.
    out.ok = TfrmCheckList::Execute(QStringLiteral("frmCharges"), kColumns, out.chosen, out.custom,
                                    choices, out.title, out.footer, out.shading, out.landscape,
                                    out.magnification);
    return out;
}

// Answers the next input box with text (nullopt: Cancel); its caption and prompt go to *seen.
void answerInput(std::optional<QString> text, QString *seen = nullptr)
{
    // Registered before the click that opens the box, because the box is modal and the click
    // returns only when it closes. seen joins caption and label with a slash, e.g. "Save Report
    // As/Report Name".
    whenShown<QInputDialog>([text, seen](QInputDialog *box) {
        if (seen)
            *seen = box->windowTitle() + QLatin1Char('/') + box->labelText();
        if (!text) {
            box->reject();
            return;
        }
        box->setTextValue(*text);
        box->accept();
    });
}

// Returns item texts in list order, optionally only the checked ones. Assertions compare against
// this order, e.g. ticked columns moved to the top on the next run.
QStringList items(const QListWidget *list, bool checkedOnly = false)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (!checkedOnly || list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    return out;
}

QStringList comboItems(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// On a missing item, QVERIFY returns only from this helper. QTest still records the failure, but
// the calling script keeps running.
void tick(TfrmCheckList &dlg, const QString &name)
{
    const auto found = dlg.lstCheck->findItems(name, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    found.first()->setCheckState(Qt::Checked);
}

// Makes the item current without changing its check state. The dialog uses the current item to
// decide whether the custom-field properties show.
void select(TfrmCheckList &dlg, const QString &name)
{
    const auto found = dlg.lstCheck->findItems(name, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    dlg.lstCheck->setCurrentItem(found.first());
}

// Builds a registry path. gridKey("Mine") gives ReportColumns\Car Charges\Mine. With no argument
// it gives the grid's own key, which holds the Default layout and LastReport.
QString gridKey(const QString &sub = QString())
{
    return QStringLiteral("ReportColumns\\") + kGrid + (sub.isEmpty() ? QString() : u'\\' + sub);
}

} // namespace

class TestCheckList : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function and each data row. Assigning a new RecordingMessages empties
    // errors and confirms and resets answer to true. Deleting ReportColumns removes the saved
    // layouts of every grid.
    void init()
    {
        messages = RecordingMessages();
        setFormMessages(&messages);
        // This name is the footer proposed when none is given, both by TReportLayouts and by the
        // dialog.
        qvUser().UserName = QStringLiteral("jsmith");
        ucl::ProgramRegistry().deleteKey(QStringLiteral("ReportColumns"));
    }
    void cleanup()
    {
        // Unhooks the sink, so later code that reports messages does not write into this test
        // object.
        setFormMessages(nullptr);
        qvUser().clear();
    }

    void indexOfNameIsExactAndListOwnsItsFields();
    void missingLayoutReadsDefaults();
    void layoutsRoundTripUnderTheirKeys();
    void badMagnificationReadsAsOne_data();
    void badMagnificationReadsAsOne();

    void gridWithoutLayoutsOpensWithDefaults();
    void okWritesTheChoiceAndTheLayout();
    void cancelWritesNothing();
    void saveAsRefusesBadNames_data();
    void saveAsRefusesBadNames();
    void saveAsAddsSelectsAndIsUsedNextTime();
    void deleteAsksAndRemovesTheLayout();
    void orderButtonsAndDoubleClick();
    void customFieldsAddEditDeleteAndOnlyTickedGoOut();
    void addCustomFieldRefusals_data();
    void addCustomFieldRefusals();

private:
    RecordingMessages messages;
};

// IndexOfName is exact and case-sensitive: "STAMP" and a trailing space both miss. With duplicate
// names it returns the first match. After Delete(0), the second "Stamp" has moved to index 1,
// which is where it is found.
void TestCheckList::indexOfNameIsExactAndListOwnsItsFields()
{
    TCustomFields fields;
    fields.Add({QStringLiteral("Stamp"), 0.5, QStringLiteral("OK")});
    fields.Add({QStringLiteral("stamp"), 1.0, QStringLiteral("lower")});
    fields.Add({QStringLiteral("Stamp"), 2.0, QStringLiteral("second")});
    QCOMPARE(fields.IndexOfName(QStringLiteral("Stamp")), 0);
    QCOMPARE(fields.IndexOfName(QStringLiteral("stamp")), 1);
    QCOMPARE(fields.IndexOfName(QStringLiteral("STAMP")), -1);
    QCOMPARE(fields.IndexOfName(QStringLiteral("Stamp ")), -1);
    fields.Delete(0);
    QCOMPARE(fields.IndexOfName(QStringLiteral("Stamp")), 1);
    QCOMPARE(fields[1].Value, QStringLiteral("second"));
    fields.Delete(5); // out of range: nothing
    QCOMPARE(fields.Count(), 2);
    fields.Clear();
    QCOMPARE(fields.Count(), 0);
    QCOMPARE(fields.IndexOfName(QStringLiteral("stamp")), -1);
    // A default-constructed field has width 0.5, the same width the dialog shows for a newly added
    // field.
    QCOMPARE(TCustomField().Width, 0.5);
}

// With nothing saved, only Default is listed and reported as last used. Loading any name, saved or
// not, returns the defaults: title from the grid, footer from the user name, shading on, portrait,
// magnification 1.
void TestCheckList::missingLayoutReadsDefaults()
{
    settings::Registry registry = ucl::ProgramRegistry();
    TReportLayouts layouts(registry, kGrid, QStringLiteral("jsmith"));
    QCOMPARE(layouts.Names(), QStringList{"Default"});
    QCOMPARE(layouts.LastReport(), QStringLiteral("Default"));
    for (const QString &name : {QStringLiteral("Default"), QStringLiteral("Never saved")}) {
        const TReportLayout layout = layouts.Load(name);
        QVERIFY(layout.Columns.isEmpty());
        QVERIFY(layout.Titles.isEmpty());
        QCOMPARE(layout.Title, kGrid);
        QCOMPARE(layout.Footer, QStringLiteral("jsmith"));
        QVERIFY(layout.Shading);
        QVERIFY(!layout.LandScape);
        QCOMPARE(layout.Magnification, 1.0);
        QCOMPARE(layout.CustomFields.Count(), 0);
    }
    // Reading creates no key.
    QVERIFY(!registry.keyExists(QStringLiteral("ReportColumns")));
}

void TestCheckList::layoutsRoundTripUnderTheirKeys()
{
    settings::Registry registry = ucl::ProgramRegistry();
    TReportLayouts layouts(registry, kGrid, QStringLiteral("jsmith"));
    TReportLayout mine;
    mine.Columns = QStringList{"NOTE", "Stamp, big", "ID"};
    mine.Titles = QStringList{"Charges of \"today\"", "Other"};
    mine.Footers = QStringList{"jsmith"};
    mine.Title = QStringLiteral("Charges of \"today\"");
    mine.Footer = QStringLiteral("jsmith");
    mine.Shading = false;
    mine.LandScape = true;
    mine.Magnification = 1.4;
    mine.CustomFields.Add({QStringLiteral("Stamp, big"), 1.25, QString()});
    mine.CustomFields.Add({QStringLiteral("Blank"), 0.5, QStringLiteral("a, \"b\"")});
    // Save writes lists as comma-separated text. An item containing a comma or quote is wrapped in
    // quotes with inner quotes doubled, and an empty item stays empty before its comma.
    layouts.Save(QStringLiteral("Mine"), mine);

    // A named layout is a sub-key of the grid's key; the grid's key holds LastReport.
    QVERIFY(registry.keyExists(gridKey(QStringLiteral("Mine"))));
    QCOMPARE(registry.readString(gridKey(), QStringLiteral("LastReport")), QStringLiteral("Mine"));
    // Saving a named layout writes only LastReport into the grid's own key, not its columns.
    QVERIFY(!registry.valueExists(gridKey(), QStringLiteral("GENERAL")));
    QCOMPARE(registry.readString(gridKey(QStringLiteral("Mine")), QStringLiteral("GENERAL")),
             QStringLiteral("NOTE,\"Stamp, big\",ID"));
    QCOMPARE(registry.readString(gridKey(QStringLiteral("Mine")), QStringLiteral("CustomWidths")),
             QStringLiteral("1.25,0.5"));
    QCOMPARE(registry.readString(gridKey(QStringLiteral("Mine")), QStringLiteral("CustomValues")),
             QStringLiteral(",\"a, \"\"b\"\"\""));
    // Flags are written "0" and "1"; "true" and "false" as earlier versions wrote them read too.
    QCOMPARE(registry.readString(gridKey(QStringLiteral("Mine")), QStringLiteral("Shading")),
             QStringLiteral("0"));
    QCOMPARE(registry.readString(gridKey(QStringLiteral("Mine")), QStringLiteral("LandScape")),
             QStringLiteral("1"));

    // Loaded with a lower-case name and still found, so reading matches layout names regardless of
    // case.
    const TReportLayout back = layouts.Load(QStringLiteral("mine"));
    QCOMPARE(back.Columns, mine.Columns);
    QCOMPARE(back.Titles, mine.Titles);
    QCOMPARE(back.Title, mine.Title);
    QVERIFY(!back.Shading);
    QVERIFY(back.LandScape);
    QCOMPARE(back.Magnification, 1.4);
    QVERIFY(back.CustomFields == mine.CustomFields);
    // Overwrites the flags in the textual form, to check that both spellings parse.
    registry.writeValue(gridKey(QStringLiteral("Mine")), QStringLiteral("Shading"), QStringLiteral("true"));
    registry.writeValue(gridKey(QStringLiteral("Mine")), QStringLiteral("LandScape"), QStringLiteral("false"));
    QVERIFY(layouts.Load(QStringLiteral("Mine")).Shading);
    QVERIFY(!layouts.Load(QStringLiteral("Mine")).LandScape);

    // "Default" writes to the grid's own key.
    TReportLayout plain;
    plain.Columns = QStringList{"ID"};
    // Saving Default makes it LastReport again and leaves the Mine sub-key as it was.
    layouts.Save(QStringLiteral("Default"), plain);
    QCOMPARE(registry.readString(gridKey(), QStringLiteral("GENERAL")), QStringLiteral("ID"));
    QCOMPARE(registry.readString(gridKey(), QStringLiteral("LastReport")),
             QStringLiteral("Default"));
    QCOMPARE(layouts.Names(), (QStringList{"Default", "Mine"}));
    QCOMPARE(layouts.Load(QStringLiteral("Mine")).Columns, mine.Columns);

    layouts.Delete(QStringLiteral("Mine"));
    // Deleting Default does nothing, so Names still starts with it.
    layouts.Delete(QStringLiteral("Default")); // never removed
    QCOMPARE(layouts.Names(), QStringList{"Default"});
    // An empty name reads the grid's own key, i.e. the Default layout saved just above.
    QCOMPARE(layouts.Load(QString()).Columns, QStringList{"ID"});
}

void TestCheckList::badMagnificationReadsAsOne_data()
{
    // Each row maps stored text to the value read. A parsable positive number is kept, while
    // unparsable text, an empty value and zero all read as 1.0.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<double>("read");
    QTest::newRow("number") << QStringLiteral("2.5") << 2.5;
    QTest::newRow("not a number") << QStringLiteral("big") << 1.0;
    QTest::newRow("empty") << QString() << 1.0;
    QTest::newRow("zero") << QStringLiteral("0") << 1.0;
}

void TestCheckList::badMagnificationReadsAsOne()
{
    QFETCH(QString, stored);
    QFETCH(double, read);
    settings::Registry registry = ucl::ProgramRegistry();
    // Written straight into the grid's own key, which is where Default is read from.
    registry.writeValue(gridKey(), QStringLiteral("Magnification"), stored);
    TReportLayouts layouts(registry, kGrid, QString());
    QCOMPARE(layouts.Load(QStringLiteral("Default")).Magnification, read);
}

// Opens the chooser three times on an empty registry, copies its state into a Seen and rejects at
// once, so nothing is saved between runs.
void TestCheckList::gridWithoutLayoutsOpensWithDefaults()
{
    struct Seen
    {
        QStringList reports, listed, checked;
        QString title, footer;
        // Each starting value is the opposite of what the checks expect, so a look that never ran
        // fails them.
        bool shading = false, landscape = true, deleteEnabled = true, properties = true,
             deleteField = true;
        double magnification = 0;
        QString caption;
        QSize minimum;
    };
    const auto look = [](TfrmCheckList &dlg, Seen &seen) {
        seen.reports = comboItems(dlg.cbReport);
        seen.listed = items(dlg.lstCheck);
        seen.checked = items(dlg.lstCheck, true);
        seen.title = dlg.cboTitle->currentText();
        seen.footer = dlg.cboFooter->currentText();
        seen.shading = dlg.chkShading->isChecked();
        seen.landscape = dlg.chkLandScape->isChecked();
        seen.magnification = dlg.txtMagnification->value();
        seen.deleteEnabled = dlg.btnDelete->isEnabled();
        // isVisible is true only for a shown widget. With a plain column current, the custom-field
        // properties group is hidden.
        seen.properties = dlg.grProperties->isVisible();
        seen.deleteField = dlg.btnDeleteField->isEnabled();
        seen.caption = dlg.windowTitle();
        seen.minimum = dlg.minimumSize();
        dlg.reject();
    };
    // The user's name proposes the footer; a given footer wins; an empty title keys the
    // layouts by the name.
    Seen user, given, byName;
    runChooser([&](TfrmCheckList &dlg) { look(dlg, user); });
    runChooser([&](TfrmCheckList &dlg) { look(dlg, given); }, kGrid, QStringLiteral("Signed"));
    runChooser([&](TfrmCheckList &dlg) { look(dlg, byName); }, QString());
    QCOMPARE(user.caption, QStringLiteral("Report Field Chooser"));
    QCOMPARE(user.minimum, QSize(335, 400));
    QCOMPARE(user.reports, QStringList{"Default"});
    QCOMPARE(user.listed, kColumns);
    QVERIFY(user.checked.isEmpty());
    QCOMPARE(user.title, kGrid);
    QCOMPARE(user.footer, QStringLiteral("jsmith"));
    QVERIFY(user.shading);
    QVERIFY(!user.landscape);
    QCOMPARE(user.magnification, 1.0);
    // Default cannot be deleted, so Delete starts disabled while Default is selected.
    QVERIFY(!user.deleteEnabled);
    QVERIFY(!user.properties);
    QVERIFY(!user.deleteField);
    QCOMPARE(given.footer, QStringLiteral("Signed"));
    QCOMPARE(byName.title, QStringLiteral("frmCharges"));
}

void TestCheckList::okWritesTheChoiceAndTheLayout()
{
    const Outcome out = runChooser([](TfrmCheckList &dlg) {
        // NOTE is ticked before ID. The result below still lists ID first, because ticking order
        // does not decide it.
        tick(dlg, QStringLiteral("NOTE"));
        tick(dlg, QStringLiteral("ID"));
        dlg.cboTitle->setEditText(QStringLiteral("Charges today"));
        dlg.chkShading->setChecked(false);
        dlg.chkLandScape->setChecked(true);
        dlg.txtMagnification->setValue(1.5);
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    });
    QVERIFY(out.ok);
    QCOMPARE(out.chosen, (QStringList{"ID", "NOTE"})); // list order
    QCOMPARE(out.title, QStringLiteral("Charges today"));
    QCOMPARE(out.footer, QStringLiteral("jsmith"));
    QVERIFY(!out.shading);
    QVERIFY(out.landscape);
    QCOMPARE(out.magnification, 1.5);

    const settings::Registry registry = ucl::ProgramRegistry();
    // OK saved into the grid's own key, since Default was selected. The title is stored quoted
    // even though it contains no comma.
    QCOMPARE(registry.readString(gridKey(), QStringLiteral("GENERAL")), QStringLiteral("ID,NOTE"));
    QCOMPARE(registry.readString(gridKey(), QStringLiteral("TITLES")),
             QStringLiteral("\"Charges today\""));
    QCOMPARE(registry.readString(gridKey(), QStringLiteral("LastReport")),
             QStringLiteral("Default"));

    // The next run starts from it: the chosen columns first and ticked.
    QStringList listed, checked, titles;
    runChooser([&](TfrmCheckList &dlg) {
        listed = items(dlg.lstCheck);
        checked = items(dlg.lstCheck, true);
        titles = comboItems(dlg.cboTitle);
        dlg.reject();
    });
    // Ticked columns come first. The rest keep their original relative order, OWNER before AMOUNT.
    QCOMPARE(listed, (QStringList{"ID", "NOTE", "OWNER", "AMOUNT"}));
    QCOMPARE(checked, (QStringList{"ID", "NOTE"}));
    QCOMPARE(titles, QStringList{"Charges today"});
}

void TestCheckList::cancelWritesNothing()
{
    const Outcome out = runChooser([](TfrmCheckList &dlg) {
        tick(dlg, QStringLiteral("OWNER"));
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    });
    QVERIFY(!out.ok);
    QCOMPARE(out.chosen, QStringList{"untouched"});
    QCOMPARE(out.title, kGrid);
    QCOMPARE(out.magnification, 7.0);
    QVERIFY(out.landscape);
    // Not even the ReportColumns key exists, so Cancel made no registry write at all.
    QVERIFY(!ucl::ProgramRegistry().keyExists(QStringLiteral("ReportColumns")));
}

void TestCheckList::saveAsRefusesBadNames_data()
{
    // Each refused name gives exactly one error and no new layout. Blank names, Default in any
    // case and names with a backslash or slash are invalid. An existing name is refused regardless
    // of case, with a different message.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << QString() << QStringLiteral("Error: Invalid Report name");
    QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("Error: Invalid Report name");
    QTest::newRow("default, any case")
        << QStringLiteral("dEFAULT") << QStringLiteral("Error: Invalid Report name");
    QTest::newRow("key separator")
        << QStringLiteral("a\\b") << QStringLiteral("Error: Invalid Report name");
    QTest::newRow("slash") << QStringLiteral("../x")
                           << QStringLiteral("Error: Invalid Report name");
    QTest::newRow("exists, any case")
        << QStringLiteral("WEEKLY") << QStringLiteral("Error: Report already exists");
}

void TestCheckList::saveAsRefusesBadNames()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    settings::Registry registry = ucl::ProgramRegistry();
    // Seeds Weekly, so the "exists" row has a name to collide with and the combo has two entries.
    TReportLayouts(registry, kGrid, QString()).Save(QStringLiteral("Weekly"), TReportLayout());
    QStringList reports;
    QString seen;
    runChooser([&](TfrmCheckList &dlg) {
        answerInput(name, &seen);
        QTest::mouseClick(dlg.btnSaveAs, Qt::LeftButton);
        reports = comboItems(dlg.cbReport);
        dlg.reject();
    });
    QCOMPARE(seen, QStringLiteral("Save Report As/Report Name"));
    QCOMPARE(messages.errors, QStringList{error});
    QCOMPARE(reports, (QStringList{"Default", "Weekly"}));
    // Only the seeded Weekly sub-key exists, so no key was made for the refused name.
    QCOMPARE(ucl::ProgramRegistry().subKeys(gridKey()), QStringList{"Weekly"});
}

void TestCheckList::saveAsAddsSelectsAndIsUsedNextTime()
{
    QString current;
    bool deleteEnabled = false;
    const Outcome out = runChooser([&](TfrmCheckList &dlg) {
        // Cancelled: nothing happens.
        answerInput(std::nullopt);
        QTest::mouseClick(dlg.btnSaveAs, Qt::LeftButton);
        // AMOUNT is ticked after the cancelled Save As and before the real one, so Weekly captures
        // it.
        tick(dlg, QStringLiteral("AMOUNT"));
        answerInput(QStringLiteral("Weekly"));
        QTest::mouseClick(dlg.btnSaveAs, Qt::LeftButton);
        // Save As selects the new layout, and selecting a layout other than Default enables
        // Delete.
        current = dlg.cbReport->currentText();
        deleteEnabled = dlg.btnDelete->isEnabled();
        // OK now saves into Weekly, the current layout, and makes it LastReport.
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    });
    QVERIFY(messages.errors.isEmpty());
    QCOMPARE(current, QStringLiteral("Weekly"));
    QVERIFY(deleteEnabled);
    QCOMPARE(out.chosen, QStringList{"AMOUNT"});
    const settings::Registry registry = ucl::ProgramRegistry();
    QCOMPARE(registry.readString(gridKey(QStringLiteral("Weekly")), QStringLiteral("GENERAL")),
             QStringLiteral("AMOUNT"));
    // The default layout stayed as it was.
    QVERIFY(!registry.valueExists(gridKey(), QStringLiteral("GENERAL")));

    // The last layout used opens next time; switching to Default loads that one.
    QString opened;
    QStringList checkedWeekly, checkedDefault;
    runChooser([&](TfrmCheckList &dlg) {
        opened = dlg.cbReport->currentText();
        checkedWeekly = items(dlg.lstCheck, true);
        // Changing the combo index loads the chosen layout at once, so the ticks read on the next
        // line belong to Default.
        dlg.cbReport->setCurrentIndex(0);
        checkedDefault = items(dlg.lstCheck, true);
        dlg.reject();
    });
    QCOMPARE(opened, QStringLiteral("Weekly"));
    QCOMPARE(checkedWeekly, QStringList{"AMOUNT"});
    QVERIFY(checkedDefault.isEmpty());
}

void TestCheckList::deleteAsksAndRemovesTheLayout()
{
    settings::Registry registry = ucl::ProgramRegistry();
    TReportLayout weekly;
    weekly.Columns = QStringList{"OWNER"};
    // Save also sets LastReport to Weekly, so the dialog opens on Weekly with Delete enabled.
    TReportLayouts(registry, kGrid, QString()).Save(QStringLiteral("Weekly"), weekly);

    // No: kept.
    messages.answer = false;
    QStringList reports;
    runChooser([&](TfrmCheckList &dlg) {
        QTest::mouseClick(dlg.btnDelete, Qt::LeftButton);
        reports = comboItems(dlg.cbReport);
        dlg.reject();
    });
    // The confirm was recorded as caption, colon, text. With answer false the layout stays.
    QCOMPARE(messages.confirms, QStringList{"Delete Report: Do you really want to delete report?"});
    QCOMPARE(reports, (QStringList{"Default", "Weekly"}));

    // Yes: the sub-key goes, Default is selected and loaded.
    messages.answer = true;
    QString current;
    QStringList checked;
    runChooser([&](TfrmCheckList &dlg) {
        QTest::mouseClick(dlg.btnDelete, Qt::LeftButton);
        reports = comboItems(dlg.cbReport);
        current = dlg.cbReport->currentText();
        checked = items(dlg.lstCheck, true);
        dlg.reject();
    });
    QCOMPARE(reports, QStringList{"Default"});
    QCOMPARE(current, QStringLiteral("Default"));
    QVERIFY(checked.isEmpty());
    // The sub-key is gone from the registry, not only from the combo.
    QVERIFY(!registry.keyExists(gridKey(QStringLiteral("Weekly"))));
}

void TestCheckList::orderButtonsAndDoubleClick()
{
    QStringList afterUpFirst, afterDown, afterUp;
    const Outcome out = runChooser([&](TfrmCheckList &dlg) {
        dlg.lstCheck->setCurrentRow(0);
        // The current row is ID at row 0, so Up has nowhere to go and the order is unchanged.
        QTest::mouseClick(dlg.btnUp, Qt::LeftButton); // the first stays first
        afterUpFirst = items(dlg.lstCheck);
        // The moved item stays current. Two Down clicks carry ID from row 0 to row 2:
        // ID,OWNER,AMOUNT,NOTE becomes OWNER,ID,AMOUNT,NOTE and then OWNER,AMOUNT,ID,NOTE.
        QTest::mouseClick(dlg.btnDown, Qt::LeftButton);
        QTest::mouseClick(dlg.btnDown, Qt::LeftButton);
        afterDown = items(dlg.lstCheck);
        dlg.lstCheck->setCurrentRow(dlg.lstCheck->count() - 1);
        QTest::mouseClick(dlg.btnDown, Qt::LeftButton); // the last stays last
        // NOTE, now current at row 3, moves up one and swaps with ID, giving OWNER,AMOUNT,NOTE,ID.
        QTest::mouseClick(dlg.btnUp, Qt::LeftButton);
        afterUp = items(dlg.lstCheck);
        // A double click ticks, a second one unticks.
        QListWidgetItem *id = dlg.lstCheck->findItems(QStringLiteral("ID"), Qt::MatchExactly)[0];
        QListWidgetItem *note =
            dlg.lstCheck->findItems(QStringLiteral("NOTE"), Qt::MatchExactly)[0];
        // The signal is emitted directly instead of simulating a click. ID toggles once and ends
        // ticked; NOTE toggles twice and ends unticked, so only ID is chosen.
        emit dlg.lstCheck->itemDoubleClicked(id);
        emit dlg.lstCheck->itemDoubleClicked(note);
        emit dlg.lstCheck->itemDoubleClicked(note);
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    });
    QCOMPARE(afterUpFirst, kColumns);
    QCOMPARE(afterDown, (QStringList{"OWNER", "AMOUNT", "ID", "NOTE"}));
    QCOMPARE(afterUp, (QStringList{"OWNER", "AMOUNT", "NOTE", "ID"}));
    QCOMPARE(out.chosen, QStringList{"ID"});
}

void TestCheckList::customFieldsAddEditDeleteAndOnlyTickedGoOut()
{
    QString seen;
    bool shown = false, deleteEnabled = false, shownForColumn = true;
    QString name;
    double width = 0;
    QStringList valueItems;
    QColor customColor, columnColor;
    const QStringList choices{"Info->CMTS", "Info->USERNAME"};
    const Outcome out = runChooser(
        [&](TfrmCheckList &dlg) {
            // Adding Stamp makes it the current item. The properties group then shows it with the
            // defaults: width 0.5, and value choices taken from the list passed to Execute.
            answerInput(QStringLiteral("Stamp"), &seen);
            QTest::mouseClick(dlg.btnAddField, Qt::LeftButton);
            shown = dlg.grProperties->isVisible();
            deleteEnabled = dlg.btnDeleteField->isEnabled();
            name = dlg.txtName->text();
            width = dlg.txtWidth->value();
            valueItems = comboItems(dlg.txtValue);
            // Custom fields are drawn blue and plain columns in another colour, as the checks
            // below confirm.
            customColor = dlg.lstCheck->currentItem()->foreground().color();
            // Width and value edits go to the current custom field, which is still Stamp here.
            dlg.txtWidth->setValue(1.5);
            dlg.txtValue->setEditText(QStringLiteral("Info->CMTS"));
            dlg.lstCheck->currentItem()->setCheckState(Qt::Checked);

            answerInput(QStringLiteral("Unticked"));
            QTest::mouseClick(dlg.btnAddField, Qt::LeftButton);
            // The value combo accepts free text outside the choices; this value is looked for
            // again on the next run.
            dlg.txtValue->setEditText(QStringLiteral("kept in the layout"));

            answerInput(QStringLiteral("Gone"));
            QTest::mouseClick(dlg.btnAddField, Qt::LeftButton);
            dlg.lstCheck->currentItem()->setCheckState(Qt::Checked);
            // Gone is ticked and then deleted. It leaves both the list and the fields, so it
            // appears neither in the output nor in the saved layout.
            QTest::mouseClick(dlg.btnDeleteField, Qt::LeftButton);

            select(dlg, QStringLiteral("OWNER"));
            // With a plain column current, the properties group is hidden and Delete Field is
            // disabled.
            shownForColumn = dlg.grProperties->isVisible() || dlg.btnDeleteField->isEnabled();
            columnColor = dlg.lstCheck->currentItem()->foreground().color();
            tick(dlg, QStringLiteral("OWNER"));
            QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        },
        kGrid, QString(), choices);
    QCOMPARE(seen, QStringLiteral("Add Custom Field/Field Name"));
    QVERIFY(shown);
    QVERIFY(deleteEnabled);
    QVERIFY(!shownForColumn);
    QCOMPARE(name, QStringLiteral("Stamp"));
    QCOMPARE(width, 0.5);
    QCOMPARE(valueItems, choices);
    QCOMPARE(customColor, QColor(Qt::blue));
    QVERIFY(columnColor != QColor(Qt::blue));
    QVERIFY(out.ok);
    QCOMPARE(out.chosen, (QStringList{"OWNER", "Stamp"}));
    // Only ticked custom fields come back in out.custom, so Unticked is missing here.
    QCOMPARE(out.custom.Count(), 1);
    QCOMPARE(out.custom[0].Name, QStringLiteral("Stamp"));
    QCOMPARE(out.custom[0].Width, 1.5);
    QCOMPARE(out.custom[0].Value, QStringLiteral("Info->CMTS"));

    // The layout keeps every custom field, ticked or not; the deleted one is gone.
    QStringList listed, checked;
    QString untickedValue;
    runChooser([&](TfrmCheckList &dlg) {
        listed = items(dlg.lstCheck);
        checked = items(dlg.lstCheck, true);
        select(dlg, QStringLiteral("Unticked"));
        untickedValue = dlg.txtValue->currentText();
        dlg.reject();
    });
    // The saved list shows ticked names first, then the remaining columns, then the remaining
    // custom fields.
    QCOMPARE(listed, (QStringList{"OWNER", "Stamp", "ID", "AMOUNT", "NOTE", "Unticked"}));
    QCOMPARE(checked, (QStringList{"OWNER", "Stamp"}));
    QCOMPARE(untickedValue, QStringLiteral("kept in the layout"));
}

void TestCheckList::addCustomFieldRefusals_data()
{
    // An empty name is invalid. A name matching a column or an existing custom field in any case
    // is a duplicate. Each row first adds Stamp, so the custom-field row has a name to collide
    // with.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << QString() << QStringLiteral("Error: Invalid Field name");
    QTest::newRow("a column, other case")
        << QStringLiteral("owner") << QStringLiteral("Error: Field already exists");
    QTest::newRow("a custom field, other case")
        << QStringLiteral("STAMP") << QStringLiteral("Error: Field already exists");
}

void TestCheckList::addCustomFieldRefusals()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    QStringList listed;
    int count = -1;
    runChooser([&](TfrmCheckList &dlg) {
        answerInput(QStringLiteral("Stamp"));
        QTest::mouseClick(dlg.btnAddField, Qt::LeftButton);
        answerInput(name);
        QTest::mouseClick(dlg.btnAddField, Qt::LeftButton);
        listed = items(dlg.lstCheck);
        // Reads the dialog's own field list, confirming that the refused name was not added there
        // even though the list widget does not show it.
        count = dlg.CustomFields().Count();
        dlg.reject();
    });
    QCOMPARE(messages.errors, QStringList{error});
    QCOMPARE(listed, (QStringList{"ID", "OWNER", "AMOUNT", "NOTE", "Stamp"}));
    QCOMPARE(count, 1);
}

int main(int argc, char **argv)
{
    // The layouts go to a registry of this test's own.
    QTemporaryDir home;
    // Stops with a failure code when the temporary directory cannot be created.
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QApplication app(argc, argv);
    TestCheckList test;
    // qExec runs init and cleanup around each test function and each row of its _data table.
    return QTest::qExec(&test, argc, argv);
}

#include "test_checklist.moc"
