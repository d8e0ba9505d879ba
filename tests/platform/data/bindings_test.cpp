// Bound widgets driven like a user: typing into a line edit, ticking a check box, picking
// from combo boxes, emptying a date, and the navigator's buttons.

#include "platform/data/bindings.h"
#include "platform/data/dbdateedit.h"
#include "platform/data/navigator.h"
#include "platform/net/memorytransport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCalendarWidget>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace net;

// Each test gets a fresh transport, datasets, data source and form, because Qt Test runs init
// before and cleanup after every test function. Tests drive the bound widgets like a user and then
// check both the dataset's fields and the rows the transport has stored.
class BindingsTest : public QObject
{
    Q_OBJECT

private:
    // Holds the tables. Posts write into its rows, which row() reads back.
    MemoryTransport *t = nullptr;
    // The dataset being edited. It is the only one with an update table and key fields, so it is
    // the only one whose posts are stored.
    Dataset *ds = nullptr;
    // Supplies the items of the lookup combos. It is only read, never posted.
    Dataset *pools = nullptr;
    // Connects every binding and the navigator to ds, and raises errorOccurred when a post from
    // the navigator fails.
    data::DataSource *src = nullptr;
    // Owns every widget, so deleting it in cleanup removes the whole form.
    QWidget *form = nullptr;

    // Finds the stored row whose column 0 (ID) equals id, so tests see what a post wrote rather
    // than the dataset's buffer. When no row has that id, it returns one shared static empty list.
    const QVariantList &row(qint64 id)
    {
        for (const QVariantList &r : t->table(u"NW_ASSIGNMENT")->rows)
            if (r.at(0).toLongLong() == id)
                return r;
        static QVariantList none;
        return none;
    }

    // Looks a widget up by object name anywhere under the form. qFatal aborts the whole run rather
    // than failing one test, so a missing name cannot pass unnoticed.
    template<class W>
    W *find(const char *name)
    {
        W *w = form->findChild<W *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }

private slots:
    // Builds the fixture anew for each test, with the same two rows every time, so tests may edit
    // row 1 freely.
    void init()
    {
        t = new MemoryTransport;
        // Row 1 fills every column and row 2 leaves most of them null, so each binding is seen
        // with a value and with null. Tests index stored rows by position: 0 ID, 1 NAME, 2
        // LAWSUIT, 3 YEAR, 4 POOL_ID, 5 BUSINESS_LOCATION, 6 FINAL_INVOICE_TYPE, 7 LOSS_DATE, 8
        // ADJUSTER_COMMENTS.
        t->addTable(QStringLiteral("NW_ASSIGNMENT"),
                    {{QStringLiteral("ID"), FieldType::Integer},
                     {QStringLiteral("NAME"), FieldType::Text, 20},
                     {QStringLiteral("LAWSUIT"), FieldType::Integer},
                     {QStringLiteral("YEAR"), FieldType::Integer},
                     {QStringLiteral("POOL_ID"), FieldType::Integer},
                     {QStringLiteral("BUSINESS_LOCATION"), FieldType::Integer},
                     {QStringLiteral("FINAL_INVOICE_TYPE"), FieldType::Integer},
                     {QStringLiteral("LOSS_DATE"), FieldType::DateTime},
                     {QStringLiteral("ADJUSTER_COMMENTS"), FieldType::Text}},
                    {{qint64(1), QStringLiteral("Alpha"), qint64(1), qint64(1999), qint64(7), qint64(1),
                      qint64(0), QDateTime(QDate(2003, 1, 2), QTime(2, 49, 1)), QStringLiteral("memo 1")},
                     {qint64(2), QStringLiteral("Beta"), qint64(0), QVariant(), QVariant(), qint64(0),
                      qint64(1), QVariant(), QVariant()}},
                    QStringLiteral("ID"));
        // Row 1's POOL_ID 7 shows as "North". Picking the second item writes 8.
        t->addTable(QStringLiteral("NW_POOL"),
                    {{QStringLiteral("ID"), FieldType::Integer}, {QStringLiteral("POOL_NAME"), FieldType::Text}},
                    {{qint64(7), QStringLiteral("North")}, {qint64(8), QStringLiteral("South")}});
        ds = new Dataset(t);
        ds->setSql(QStringLiteral("select * from NW_ASSIGNMENT"));
        // Without an update table and key fields, posts would have no table and row to write to.
        ds->setUpdateTableName(QStringLiteral("NW_ASSIGNMENT"));
        ds->setKeyFields(QStringLiteral("ID"));
        pools = new Dataset(t);
        pools->setSql(QStringLiteral("select * from NW_POOL"));
        src = new data::DataSource(ds);

        form = new QWidget;
        form->setObjectName(QStringLiteral("frmEditCar"));
        auto *lay = new QVBoxLayout(form);
        // Every widget gets an object name here, because find() looks widgets up only by name. The
        // lambda returns QWidget*, hence the casts below.
        auto add = [&](QWidget *w, const char *name) {
            w->setObjectName(QLatin1String(name));
            lay->addWidget(w);
            return w;
        };
        auto *edName = static_cast<QLineEdit *>(add(new QLineEdit, "edName"));
        auto *edYear = static_cast<QLineEdit *>(add(new QLineEdit, "edYear"));
        auto *chk = static_cast<QCheckBox *>(add(new QCheckBox(QStringLiteral("Legal Hold")), "chkLawsuit"));
        auto *cmbPool = static_cast<QComboBox *>(add(new QComboBox, "cmbPool"));
        auto *cmbFinal = static_cast<QComboBox *>(add(new QComboBox, "cmbFinalInvoice"));
        auto *dtLoss = static_cast<data::DBDateEdit *>(add(new data::DBDateEdit, "dtLossDate"));
        auto *memo = static_cast<QPlainTextEdit *>(add(new QPlainTextEdit, "memAdjusterComments"));
        auto *radios = add(new QWidget, "rgLocationType");
        // Button ids are the indexes into the value list given to RadioGroupBinding. With {1, 0},
        // rbBusiness (id 0) stands for 1 and rbResidence (id 1) for 0. So row 1's
        // BUSINESS_LOCATION 1 checks rbBusiness and row 2's 0 checks rbResidence.
        auto *group = new QButtonGroup(radios);
        auto *rbResidence = new QRadioButton(QStringLiteral("Residence"), radios);
        rbResidence->setObjectName(QStringLiteral("rbResidence"));
        auto *rbBusiness = new QRadioButton(QStringLiteral("Business"), radios);
        rbBusiness->setObjectName(QStringLiteral("rbBusiness"));
        group->addButton(rbBusiness, 0);
        group->addButton(rbResidence, 1);
        auto *nav = new data::DBNavigator(form);
        nav->setObjectName(QStringLiteral("dbNavigator"));
        lay->addWidget(nav);
        nav->setDataSource(src);

        new data::LineEditBinding(src, QStringLiteral("NAME"), edName);
        new data::LineEditBinding(src, QStringLiteral("YEAR"), edYear);
        // A checked box stores 1 and an unchecked one 0. Row 1's LAWSUIT 1 therefore shows as
        // checked.
        new data::CheckBoxBinding(src, QStringLiteral("LAWSUIT"), chk, 1, 0);
        // Stores the pools' ID in POOL_ID while showing POOL_NAME, so the key 7 appears as
        // "North".
        new data::LookupComboBinding(src, QStringLiteral("POOL_ID"), cmbPool, pools,
                                     QStringLiteral("ID"), QStringLiteral("POOL_NAME"));
        // Item index i stores value i of {0, 1}. Row 2's FINAL_INVOICE_TYPE 1 selects the second
        // item.
        new data::ComboBoxBinding(src, QStringLiteral("FINAL_INVOICE_TYPE"), cmbFinal,
                                  {QStringLiteral("Includes NET amount"), QStringLiteral("Includes Charges Only")},
                                  {0, 1});
        new data::DateEditBinding(src, QStringLiteral("LOSS_DATE"), dtLoss);
        new data::PlainTextBinding(src, QStringLiteral("ADJUSTER_COMMENTS"), memo);
        new data::RadioGroupBinding(src, QStringLiteral("BUSINESS_LOCATION"), group, {1, 0}, radios);

        pools->open();
        ds->open();
        form->show();
        form->activateWindow();
        // Focus and key clicks in the tests need an active window. A QVERIFY failing here fails
        // the test before it runs.
        QVERIFY(QTest::qWaitForWindowActive(form));
    }

    void cleanup()
    {
        delete form;
        delete src;
        delete ds;
        delete pools;
        delete t;
    }

    // Checks every binding on row 1, then on row 2 after the navigator's Next button. Row 2 covers
    // the null cases.
    void controlsShowTheCurrentRowAndFollowScrolling()
    {
        QCOMPARE(find<QLineEdit>("edName")->text(), QStringLiteral("Alpha"));
        QVERIFY(find<QCheckBox>("chkLawsuit")->isChecked());
        QCOMPARE(find<QComboBox>("cmbPool")->currentText(), QStringLiteral("North"));
        QCOMPARE(find<QComboBox>("cmbFinalInvoice")->currentIndex(), 0);
        QCOMPARE(find<data::DBDateEdit>("dtLossDate")->date(), QDate(2003, 1, 2));
        QVERIFY(find<QRadioButton>("rbBusiness")->isChecked());
        QCOMPARE(find<QPlainTextEdit>("memAdjusterComments")->toPlainText(), QStringLiteral("memo 1"));

        QTest::mouseClick(find<data::DBNavigator>("dbNavigator")->findChild<QToolButton *>(QStringLiteral("btnNext")),
                          Qt::LeftButton);
        // recNo counts from 1, so the second row is 2.
        QCOMPARE(ds->recNo(), 2);
        QCOMPARE(find<QLineEdit>("edName")->text(), QStringLiteral("Beta"));
        QVERIFY(!find<QCheckBox>("chkLawsuit")->isChecked());
        // A null POOL_ID leaves the lookup combo with no item selected, index -1.
        QCOMPARE(find<QComboBox>("cmbPool")->currentIndex(), -1);  // null
        QCOMPARE(find<QComboBox>("cmbFinalInvoice")->currentIndex(), 1);
        QVERIFY(find<data::DBDateEdit>("dtLossDate")->isEmpty());
        QVERIFY(find<QRadioButton>("rbResidence")->isChecked());
        QCOMPARE(find<QLineEdit>("edYear")->text(), QString());
    }

    // Typing puts the dataset into Edit at once, but the text reaches the field only when the edit
    // ends or on post.
    void typingEditsAndPostWritesTheField()
    {
        auto *ed = find<QLineEdit>("edName");
        ed->setFocus();
        ed->selectAll();
        QTest::keyClicks(ed, QStringLiteral("Renamed"));
        QCOMPARE(ds->state(), Dataset::State::Edit);
        // Not yet written: the value moves to the field when the edit ends or on post.
        QCOMPARE(ds->fieldByName(u"NAME").asString(), QStringLiteral("Alpha"));
        QTest::mouseClick(find<data::DBNavigator>("dbNavigator")->button(data::DBNavigator::Post),
                          Qt::LeftButton);
        QCOMPARE(ds->state(), Dataset::State::Browse);
        // Column 1 of the stored row is NAME.
        QCOMPARE(row(1).at(1), QVariant(QStringLiteral("Renamed")));
        QCOMPARE(ed->text(), QStringLiteral("Renamed"));

        // Cancel brings the stored value back into the edit.
        ed->selectAll();
        QTest::keyClicks(ed, QStringLiteral("Dropped"));
        QTest::mouseClick(find<data::DBNavigator>("dbNavigator")->button(data::DBNavigator::Cancel),
                          Qt::LeftButton);
        // Cancel drops "Dropped" and refills the edit from the field, which holds the posted
        // "Renamed".
        QCOMPARE(ed->text(), QStringLiteral("Renamed"));
    }

    // YEAR is an integer, so "19x9" cannot be written. Called directly, post throws and leaves the
    // dataset in Edit with the typed text kept. Through the navigator, the same failure arrives as
    // one errorOccurred signal instead.
    void aValueThatDoesNotFitStopsThePostAndKeepsTheEdit()
    {
        QSignalSpy errors(src, &data::DataSource::errorOccurred);
        auto *ed = find<QLineEdit>("edYear");
        ed->setFocus();
        ed->selectAll();
        QTest::keyClicks(ed, QStringLiteral("19x9"));
        QVERIFY_THROWS_EXCEPTION(net::Error, ds->post());
        QCOMPARE(ds->state(), Dataset::State::Edit);
        QCOMPARE(ed->text(), QStringLiteral("19x9"));
        // Through the navigator the error is reported, not thrown.
        QTest::mouseClick(find<data::DBNavigator>("dbNavigator")->button(data::DBNavigator::Post),
                          Qt::LeftButton);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("'19x9' is not a valid integer value"));
        ed->selectAll();
        QTest::keyClicks(ed, QStringLiteral("2001"));
        ds->post();
        // Once the text is a valid integer, the same edit posts normally. Column 3 is YEAR.
        QCOMPARE(row(1).at(3), QVariant(qint64(2001)));
    }

    // A write by another control must not refill an edit whose typed text is not yet in its field.
    // A value set by the program, though, replaces typed text.
    void typedTextSurvivesAnotherControlsWrite()
    {
        auto *ed = find<QLineEdit>("edName");
        ed->setFocus();
        ed->selectAll();
        QTest::keyClicks(ed, QStringLiteral("Half typed"));
        // A control that writes without taking the focus (a pick from a keyboard
        // shortcut or code) while the edit still holds its text.
        auto *fin = find<QComboBox>("cmbFinalInvoice");
        fin->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt raises only for user picks. The test
        // emits it itself, as a pick would.
        emit fin->activated(1);
        QCOMPARE(ed->text(), QStringLiteral("Half typed"));
        // The program setting a field shows its value, even over typed text.
        auto *year = find<QLineEdit>("edYear");
        QTest::keyClicks(year, QStringLiteral("7"));
        // Replaces the "7" typed into edYear, so 2011 is what gets stored. The name edit's text is
        // written at the post below.
        ds->fieldByName(u"YEAR").setAsInteger(2011);
        QCOMPARE(year->text(), QStringLiteral("2011"));
        ds->post();
        QCOMPARE(row(1).at(3), QVariant(qint64(2011)));
        QCOMPARE(row(1).at(1), QVariant(QStringLiteral("Half typed")));
        QCOMPARE(row(1).at(6), QVariant(qint64(1)));
    }

    void checkBoxStoresItsValuesAtOnce()
    {
        auto *chk = find<QCheckBox>("chkLawsuit");
        // Clicks 6 pixels from the left, on the box itself. The box writes its value at once:
        // LAWSUIT goes from 1 to 0 before any post.
        QTest::mouseClick(chk, Qt::LeftButton, {}, QPoint(6, chk->height() / 2));
        QCOMPARE(ds->state(), Dataset::State::Edit);
        QCOMPARE(ds->fieldByName(u"LAWSUIT").value(), QVariant(qint64(0)));
        ds->post();
        QCOMPARE(row(1).at(2), QVariant(qint64(0)));
        // A second click stores 1 again, proving both values of the pair are written.
        QTest::mouseClick(chk, Qt::LeftButton, {}, QPoint(6, chk->height() / 2));
        ds->post();
        QCOMPARE(row(1).at(2), QVariant(qint64(1)));
    }

    void combosRadiosDatesAndMemoWriteTheirValues()
    {
        auto *pool = find<QComboBox>("cmbPool");
        // As in the test above, activated is emitted by hand. The second pool's ID is 8.
        pool->setCurrentIndex(1);
        emit pool->activated(1);
        QCOMPARE(ds->fieldByName(u"POOL_ID").asInteger(), 8);

        auto *fin = find<QComboBox>("cmbFinalInvoice");
        fin->setCurrentIndex(1);
        emit fin->activated(1);
        QCOMPARE(ds->fieldByName(u"FINAL_INVOICE_TYPE").asInteger(), 1);

        QTest::mouseClick(find<QRadioButton>("rbResidence"), Qt::LeftButton);
        // rbResidence has id 1, which maps to the value 0.
        QCOMPARE(ds->fieldByName(u"BUSINESS_LOCATION").asInteger(), 0);

        auto *dt = find<data::DBDateEdit>("dtLossDate");
        dt->setFocus();
        dt->selectAll();
        // selectAll then Delete empties the date, and Return ends the edit, which writes null.
        QTest::keyClick(dt, Qt::Key_Delete);
        QTest::keyClick(dt, Qt::Key_Return);
        QVERIFY(ds->fieldByName(u"LOSS_DATE").isNull());

        auto *memo = find<QPlainTextEdit>("memAdjusterComments");
        memo->setFocus();
        QTest::keyClicks(memo, QStringLiteral(" more"));
        ds->post();
        const QVariantList &r = row(1);
        QCOMPARE(r.at(4), QVariant(qint64(8)));
        QCOMPARE(r.at(5), QVariant(qint64(0)));
        QCOMPARE(r.at(6), QVariant(qint64(1)));
        // Column 7 is LOSS_DATE, which was emptied above. Column 8 is the memo, which received "
        // more".
        QVERIFY(r.at(7).isNull());
        QVERIFY(r.at(8).toString().contains(QStringLiteral("more")));
    }

    // Binds four more widgets to fields the form already shows, so each field has two controls.
    // Both must follow each other's writes.
    void spinBoxesRichTextAndFreeTextLookups()
    {
        // Extra widgets on the same row, bound after the form was built.
        auto *spin = new QSpinBox(form);
        spin->setObjectName(QStringLiteral("spnYear"));
        spin->setRange(0, 3000);
        // The special value text shows at the minimum, 0. The binding stores null for it, as the
        // setValue(0) below shows.
        spin->setSpecialValueText(QStringLiteral(" "));
        new data::SpinBoxBinding(src, QStringLiteral("YEAR"), spin);
        auto *dbl = new QDoubleSpinBox(form);
        dbl->setObjectName(QStringLiteral("spnPool"));
        dbl->setRange(0, 1000);
        dbl->setDecimals(0);
        new data::DoubleSpinBoxBinding(src, QStringLiteral("POOL_ID"), dbl);
        auto *rich = new QTextEdit(form);
        rich->setObjectName(QStringLiteral("rtfComments"));
        new data::RichTextBinding(src, QStringLiteral("ADJUSTER_COMMENTS"), rich);
        auto *damage = new QComboBox(form);
        damage->setObjectName(QStringLiteral("cmbPrimaryDamage"));
        damage->setEditable(true);
        // Key and display are both POOL_NAME, so the combo stores the text itself. Being editable,
        // it can show "Alpha", which is not a pool name.
        new data::LookupComboBinding(src, QStringLiteral("NAME"), damage, pools,
                                     QStringLiteral("POOL_NAME"), QStringLiteral("POOL_NAME"));

        for (QWidget *w : {static_cast<QWidget *>(spin), static_cast<QWidget *>(dbl),
                           static_cast<QWidget *>(rich), static_cast<QWidget *>(damage)}) {
            form->layout()->addWidget(w);
            w->show();
        }
        QCOMPARE(find<QSpinBox>("spnYear")->value(), 1999);
        QCOMPARE(find<QDoubleSpinBox>("spnPool")->value(), 7.0);
        QCOMPARE(find<QTextEdit>("rtfComments")->toPlainText(), QStringLiteral("memo 1"));
        QCOMPARE(find<QComboBox>("cmbPrimaryDamage")->currentText(), QStringLiteral("Alpha"));

        spin->setValue(2004);
        QCOMPARE(ds->state(), Dataset::State::Edit);
        QCOMPARE(ds->fieldByName(u"YEAR").asInteger(), 2004);
        spin->setValue(0);  // the special value stands for null
        QVERIFY(ds->fieldByName(u"YEAR").isNull());
        dbl->setValue(8);
        QCOMPARE(ds->fieldByName(u"POOL_ID").asInteger(), 8);

        rich->setFocus();
        rich->selectAll();
        QTest::keyClicks(rich, QStringLiteral("bold words"));
        // Moving the focus ends the rich edit, which writes its text as rich text, as
        // mightBeRichText checks.
        damage->setFocus();  // leaving the memo writes it
        QVERIFY(ds->fieldByName(u"ADJUSTER_COMMENTS").asString().contains(QStringLiteral("bold words")));
        QVERIFY(Qt::mightBeRichText(ds->fieldByName(u"ADJUSTER_COMMENTS").asString()));

        damage->lineEdit()->selectAll();
        QTest::keyClicks(damage->lineEdit(), QStringLiteral("Typed freely"));
        ds->post();
        QCOMPARE(row(1).at(1), QVariant(QStringLiteral("Typed freely")));
        // YEAR is null because the spin box was set to its special value. POOL_ID is 8 from the
        // double spin box.
        QVERIFY(row(1).at(3).isNull());
        QCOMPARE(row(1).at(4), QVariant(qint64(8)));
    }

    // A list read again never changes the bound value nor the text being typed; Enter in an
    // editable lookup writes the typed text (no item of its own is added).
    void reloadedListKeepsValueAndTypedText()
    {
        auto *pool = find<QComboBox>("cmbPool");
        auto *text = new QComboBox(form);
        text->setObjectName(QStringLiteral("cmbPoolName"));
        text->setEditable(true);
        form->layout()->addWidget(text);
        text->show();
        new data::LookupComboBinding(src, QStringLiteral("NAME"), text, pools,
                                     QStringLiteral("POOL_NAME"), QStringLiteral("POOL_NAME"));
        text->setFocus();
        text->lineEdit()->selectAll();
        QTest::keyClicks(text->lineEdit(), QStringLiteral("Typed"));
        // Closing and opening pools reads the list again. Neither the typed text nor the other
        // combo's shown "North" may change.
        pools->close();
        pools->open();
        QCOMPARE(text->currentText(), QStringLiteral("Typed"));
        QCOMPARE(pool->currentText(), QStringLiteral("North"));
        QTest::keyClick(text->lineEdit(), Qt::Key_Return);
        QCOMPARE(ds->fieldByName(u"NAME").asString(), QStringLiteral("Typed"));
        // Only the two pool names: writing typed text adds no item of its own.
        QCOMPARE(text->count(), 2);
        pools->close();
        pools->open();
        ds->post();
        QCOMPARE(row(1).at(1), QVariant(QStringLiteral("Typed")));
        QCOMPARE(row(1).at(4), QVariant(qint64(7)));
        QCOMPARE(text->currentText(), QStringLiteral("Typed"));
    }

    // Typed dates as they are stored: two-digit years from 1950, digits without separators,
    // typing into an empty field, emptying it; a field that shows no time stores the day's
    // start, whatever time the value had before; text that is no date is refused by the post
    // and stays in the editor.
    void typedDates_data()
    {
        // Row 1's date has a time of day and row 2 has none. Two-digit years 00 to 49 become 20xx
        // and 50 to 99 become 19xx: "12/31/49" becomes 2049 and "1/1/50" becomes 1950.
        QTest::addColumn<int>("recNo"); // 1 holds 01/02/2003 02:49:01, 2 has no date
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("stored");
        const auto day = [](int y, int m, int d) { return QVariant(QDate(y, m, d).startOfDay()); };
        // Six digits read as MMDDYY: "030426" gives March 4, 2026.
        QTest::newRow("digits, two-digit year") << 1 << "030426" << day(2026, 3, 4);
        QTest::newRow("short numbers") << 1 << "3/4/26" << day(2026, 3, 4);
        QTest::newRow("digits, four-digit year") << 1 << "03042026" << day(2026, 3, 4);
        QTest::newRow("dashes") << 1 << "03-04-2026" << day(2026, 3, 4);
        QTest::newRow("last year before the pivot") << 1 << "12/31/49" << day(2049, 12, 31);
        QTest::newRow("pivot year") << 1 << "1/1/50" << day(1950, 1, 1);
        QTest::newRow("four-digit year as typed") << 1 << "7/8/1926" << day(1926, 7, 8);
        QTest::newRow("into an empty field") << 2 << "12/25/99" << day(1999, 12, 25);
        // Four digits give month and day in the current year.
        QTest::newRow("digits into an empty field") << 2 << "0704" << day(QDate::currentDate().year(), 7, 4);
        QTest::newRow("emptied") << 1 << "" << QVariant();
        // Retyping the same day still drops the time: the field stores 2003-01-02 at 00:00.
        QTest::newRow("the same day typed again") << 1 << "01/02/2003" << day(2003, 1, 2);
        QTest::newRow("no such day")
            << 1 << "2/30/26" << QVariant(QDateTime(QDate(2003, 1, 2), QTime(2, 49, 1)));
        QTest::newRow("not a date") << 2 << "soon" << QVariant();
    }
    // Empties the editor, types the row's text and presses Return. A refused text raises
    // errorOccurred and is cancelled. Any other text is posted, so the stored row always reflects
    // the outcome.
    void typedDates()
    {
        QFETCH(int, recNo);
        QFETCH(QString, typed);
        QFETCH(QVariant, stored);
        ds->setRecNo(recNo);
        QSignalSpy errors(src, &data::DataSource::errorOccurred);
        auto *dt = find<data::DBDateEdit>("dtLossDate");
        dt->setFocus();
        dt->selectAll();
        QTest::keyClick(dt, Qt::Key_Delete);
        QTest::keyClicks(dt, typed);
        QTest::keyClick(dt, Qt::Key_Return);
        const bool refused = !errors.isEmpty();
        if (refused) {
            QCOMPARE(errors.at(0).at(0).toString(),
                     QStringLiteral("'%1' is not a valid date and time").arg(typed));
            QCOMPARE(dt->text(), typed);
            ds->cancel();
        } else {
            ds->post();
        }
        // Exactly the two impossible texts are refused. An empty text is accepted as null.
        QCOMPARE(refused, typed == u"2/30/26" || typed == u"soon");
        QCOMPARE(row(recNo).at(7), stored);
        // A stored date is shown back as MM/dd/yyyy, for example "03/04/2026".
        if (stored.isValid())
            QCOMPARE(dt->text(), stored.toDateTime().toString(QStringLiteral("MM/dd/yyyy")));
    }

    // An empty date stays empty under the wheel and the arrow keys; its calendar opens at
    // today, and a day picked there is written at once. A date that is there steps by a day.
    void emptyDateWaitsForTheUser()
    {
        // Row 2 has no LOSS_DATE. The wheel notch (angleDelta 120) and the arrow keys must neither
        // set a date nor start an edit.
        ds->setRecNo(2);
        auto *dt = find<data::DBDateEdit>("dtLossDate");
        dt->setFocus();
        QWheelEvent wheel(QPointF(5, 5), dt->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(dt, &wheel);
        QTest::keyClick(dt, Qt::Key_Up);
        QTest::keyClick(dt, Qt::Key_Down);
        QCOMPARE(ds->state(), Dataset::State::Browse);
        QVERIFY(ds->fieldByName(u"LOSS_DATE").isNull());
        QVERIFY(dt->isEmpty());

        // The calendar of an empty date opens at today's month and selects today.
        dt->findChild<QAction *>(QStringLiteral("actCalendar"))->trigger();
        QVERIFY(dt->calendarPopup()->isVisible());
        QCOMPARE(dt->calendar()->selectedDate(), QDate::currentDate());
        QCOMPARE(dt->calendar()->monthShown(), QDate::currentDate().month());
        QCOMPARE(dt->calendar()->yearShown(), QDate::currentDate().year());
        const QDate picked = QDate::currentDate().addDays(-3);
        dt->calendar()->setSelectedDate(picked);
        // A click writes the picked day at once and closes the popup, without Return or post.
        emit dt->calendar()->clicked(picked);
        QVERIFY(!dt->calendarPopup()->isVisible());
        QCOMPARE(ds->fieldByName(u"LOSS_DATE").asDateTime(), picked.startOfDay());

        // A date that is present steps one day per key or wheel notch. Picked minus 3, then Up and
        // the wheel, stores picked minus 1, that is picked.addDays(2) from the original three days
        // back.
        QTest::keyClick(dt, Qt::Key_Up);
        QApplication::sendEvent(dt, &wheel);
        ds->post();
        QCOMPARE(row(2).at(7), QVariant(picked.addDays(2).startOfDay()));
    }

    // A date with a time of day, in a field that shows none: a day stepped to or picked is
    // stored as that day's start.
    void aDaySteppedOrPickedIsTheDaysStart()
    {
        // Up from 2003-01-02 02:49:01 stores 2003-01-03 at 00:00. The time is not carried over.
        ds->setRecNo(1);
        auto *dt = find<data::DBDateEdit>("dtLossDate");
        dt->setFocus();
        QTest::keyClick(dt, Qt::Key_Up);
        ds->post();
        QCOMPARE(row(1).at(7), QVariant(QDate(2003, 1, 3).startOfDay()));

        ds->edit();
        // Puts the time back so the calendar pick below also starts from a value with a time of
        // day.
        ds->fieldByName(u"LOSS_DATE").setValue(QDateTime(QDate(2003, 1, 2), QTime(2, 49, 1)));
        ds->post();
        dt->findChild<QAction *>(QStringLiteral("actCalendar"))->trigger();
        const QDate picked(2003, 1, 9);
        emit dt->calendar()->clicked(picked);
        ds->post();
        QCOMPARE(row(1).at(7), QVariant(picked.startOfDay()));
    }

    // The dataset starts on row 1 in Browse. First has nowhere to go and Post has nothing to post,
    // so both are disabled.
    void navigatorButtonsFollowTheState()
    {
        auto *nav = find<data::DBNavigator>("dbNavigator");
        QVERIFY(!nav->button(data::DBNavigator::First)->isEnabled());
        QVERIFY(nav->button(data::DBNavigator::Next)->isEnabled());
        QVERIFY(!nav->button(data::DBNavigator::Post)->isEnabled());
        QCOMPARE(nav->button(data::DBNavigator::Refresh)->toolTip(), QStringLiteral("Refresh the contents of the dataset"));
        QTest::mouseClick(nav->button(data::DBNavigator::Insert), Qt::LeftButton);
        QCOMPARE(ds->state(), Dataset::State::Insert);
        QVERIFY(nav->button(data::DBNavigator::Post)->isEnabled());
        QVERIFY(find<QLineEdit>("edName")->text().isEmpty());
        QTest::keyClicks(find<QLineEdit>("edName"), QStringLiteral("Gamma"));
        QTest::mouseClick(nav->button(data::DBNavigator::Post), Qt::LeftButton);
        // The inserted row gets ID 3 and is stored under it, as row(3) shows.
        QCOMPARE(ds->fieldByName(u"ID").asInteger(), 3);
        QCOMPARE(row(3).at(1), QVariant(QStringLiteral("Gamma")));

        bool asked = false;
        // Returning false declines the deletion. The hook must still have been asked, and all
        // three rows, the two given and Gamma, remain.
        nav->confirmDelete = [&] {
            asked = true;
            return false;
        };
        QTest::mouseClick(nav->button(data::DBNavigator::Delete), Qt::LeftButton);
        QVERIFY(asked);
        QCOMPARE(ds->recordCount(), 3);
    }
};

// QTEST_MAIN supplies main() and an application object for the widgets. The .moc include builds
// the meta-object code that Q_OBJECT needs for a class declared in a .cpp file.
QTEST_MAIN(BindingsTest)
#include "bindings_test.moc"
