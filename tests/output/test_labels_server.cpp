// Labels against the real appserver and PostgreSQL of the test harness: who may change the
// label types and what their queries may be, the designer saving a label map of a network
// user, labels printed for a car on the CUPS test queue fk-pdf (text read with pdftotext, the
// bar code with zbarimg), and a legacy text label received by a raw print queue byte for byte.
#include "cupsjobs.h"
#include "serversession.h"

#include "output/frmlabel.h"
#include "output/frmlabelselect.h"
#include "output/labelnodes.h"
#include "output/labelprint.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/transport.h"
#include "platform/print/printers.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <cups/cups.h>

namespace {

// The CUPS queue that the PDF label tests point LabelPrinter at; the tests read each job's output
// back from it as a PDF file.
const QString kQueue = QStringLiteral("fk-pdf");

// Runs action on the first visible modal dialog of the given class.
template <class Dialog> void whenShown(const std::function<void(Dialog *)> &action)
{
    // The timer polls every 20 ms because the dialog's own event loop is running by then, and the
    // call that opened it does not return until the dialog closes. The hook must therefore be
    // armed before that call.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        // activeModalWidget is the topmost modal window, and qobject_cast gives null for any other
        // class. A message box raised above a TfrmLabelSelect therefore does not match
        // whenShown<TfrmLabelSelect>.
        if (auto *d = qobject_cast<Dialog *>(QApplication::activeModalWidget());
            d && d->isVisible()) {
            // The timer stops and deletes itself before action runs. Action can open further modal
            // loops, for example by clicking a button that raises a message box, and a running
            // timer would then fire action again on the same dialog.
            timer->stop();
            timer->deleteLater();
            action(d);
        }
    });
    timer->start();
}

// Arms a one-shot click of the given standard button on the next message box, so it must be called
// before the step that raises the box. When text is given, the box's text is copied there so the
// test can compare it after the blocking call returns; the string must outlive the box.
void answer(QMessageBox::StandardButton button, QString *text = nullptr)
{
    whenShown<QMessageBox>([button, text](QMessageBox *box) {
        if (text)
            *text = box->text();
        // The box must offer this standard button, because QMessageBox::button returns null for
        // one it lacks.
        box->button(button)->click();
    });
}

// Points "LabelPrinter" of the location "Default" at the queue with the given copies.
void setLabelPrinter(const QString &printer, int copies)
{
    // Printing looks at two places, the logged-in user in memory and the program registry, so both
    // are set. The usage list and its marks are parallel lists: one usage, kLabelPrinterUsage,
    // with mark 1.
    TqvUser &user = qvUser();
    user.PrinterKey = TPrinterLocation::KeyOfLocation(QStringLiteral("Default"));
    user.PrinterUsages = QStringList{kLabelPrinterUsage};
    user.PrinterUsageMarks = QList<int>{1};
    settings::Registry reg = ucl::ProgramRegistry();
    const QString section = QStringLiteral("Printers\\Default\\LabelPrinter");
    reg.writeValue(section, QStringLiteral("PrinterName"), printer);
    reg.writeValue(section, QStringLiteral("TrayName"), QString());
    reg.writeValue(section, QStringLiteral("TrayCode"), QStringLiteral("15"));
    reg.writeValue(section, QStringLiteral("TraySelect"), QStringLiteral("0"));
    reg.writeValue(section, QStringLiteral("Enabled"), QStringLiteral("1"));
    // The registry's Copies value is what each CUPS job reports back as its copy count;
    // labelForACarWithCopies sets 2 and expects 2 on every job.
    reg.writeValue(section, QStringLiteral("Copies"), QString::number(copies));
    reg.sync();
}

// Returns the highest job id on the queue, or 0 when it has none. CUPS job ids grow, so comparing
// the value before and after a print shows whether a new job was made when the printing call
// returns no id.
int newestJob(const QString &queue)
{
    cups_job_t *jobs = nullptr;
    // A myjobs of 0 asks for the jobs of every user, and CUPS_WHICHJOBS_ALL includes completed
    // jobs, so a job that finished at once is still counted.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0,
                               CUPS_WHICHJOBS_ALL);
    int newest = 0;
    for (int i = 0; i < n; ++i)
        newest = std::max(newest, jobs[i].id);
    cupsFreeJobs(n, jobs);
    return newest;
}

QString pdfText(const QString &pdf)
{
    // The "-" output name makes pdftotext write the page text to standard output, which the tests
    // search for substituted captions.
    return fk::test::runProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
}

// The bar codes zbarimg reads on the first page of the PDF.
QStringList pdfBarcodes(const QString &pdf, const QString &folder)
{
    // pdftoppm with -singlefile renders only the first page, at 300 dpi, and writes it to base
    // plus ".png" with no page-number suffix. That is why the zbarimg call below can name the file
    // directly.
    const QString base = folder + QStringLiteral("/page");
    fk::test::runProgram(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"),
                                                      QStringLiteral("-png"),
                                                      QStringLiteral("-singlefile"), pdf, base});
    // With --quiet, zbarimg prints one "TYPE:data" line per code it finds, for example "CODE-128:"
    // followed by the data. SkipEmptyParts drops the empty piece after the final newline.
    return fk::test::runProgram(QStringLiteral("zbarimg"),
                                {QStringLiteral("--quiet"), base + QStringLiteral(".png")})
        .split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// The fixture shared by every test is the harness, a temporary home, and a data module logged in
// as mosb_admin, plus the network, car and control number made in initTestCase. Every row it
// creates is named or numbered so that cleanupTestCase can find it.
class TestLabelsServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    // The temporary directory serves as the login home and as the folder for the page image
    // rendered in pdfBarcodes. It is removed together with the test object.
    QTemporaryDir m_home;
    std::unique_ptr<TdmMain> m_dm;
    qint64 m_net = 0;
    qint64 m_car = 0;
    // The control number is read back from the stored row rather than reused from the 0 given at
    // insert, so comparisons use whatever the row actually holds.
    QString m_ctrl;

    QString scalar(const QString &sql, const QStringList &params = {}) const
    {
        // Returns the first column of the first row as text: PostgreSQL booleans arrive as "t" or
        // "f", and counts arrive as digits.
        return m_h->query(sql, params).value(0).value(0);
    }
    // Label names must begin with "LabelsTest" so that cleanupTestCase removes them. Type 1 holds
    // label maps, and type 901 is the raw text type from initTestCase, whose query takes
    // :network_id and :assignment and yields a null NOTE.
    qint64 insertLabel(const QString &name, const QString &macro, int type, int skipBlank = 0)
    {
        // Every parameter is passed as text. The "returning id" clause yields the new label's id,
        // which the print tests pass to PrintLabelForAssignment.
        return scalar(QStringLiteral("insert into mossbridge.nw_label (network_id, name, macro, "
                                     "label_type_id, skip_blank_lines) values ($1, $2, $3, $4, $5) "
                                     "returning id"),
                      {QString::number(m_net), name, macro, QString::number(type),
                       QString::number(skipBlank)})
            .toLongLong();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Order matters here: the harness must exist before login, and the network id is read only
        // after loginDataModule has filled qvUser.
        m_h = std::make_unique<fk::test::Harness>();
        m_dm = fk::test::loginDataModule(*m_h, m_home, QStringLiteral("mosb_admin"));
        m_net = qvUser().NetworkID;
        QVERIFY(m_net > 0);
        // The insured name holds a BEL control byte between "Ann" and " Lee".
        // legacyTextLabelOnARawQueue expects "Ann Lee" on the wire, so that byte must not reach
        // the printer. Claim numbers beginning with "LABELS-" are what cleanupTestCase deletes.
        m_car = scalar(QStringLiteral(
                           "insert into mossbridge.nw_assignment (origin_network_id, network_id, "
                           "ctrl_num, claim_num, make, model, year, insured, action_pending) values "
                           "($1, $1, 0, 'LABELS-1', 'MAZDA', 'MX-5', 2018, E'Ann\\x07 Lee', 1) "
                           "returning id"),
                       {QString::number(m_net)})
                    .toLongLong();
        QVERIFY(m_car > 0);
        m_ctrl = scalar(QStringLiteral("select ctrl_num from mossbridge.nw_assignment where id = $1"),
                        {QString::number(m_car)});
        // A type whose query gives a blank field, for the legacy text label.
        m_h->exec(QStringLiteral(
            "insert into mossbridge.nw_label_type (id, name, query_text, field_list) values (901, "
            "'Raw Test', 'select ctrl_num, make, insured, cast(null as varchar(10)) as note from "
            "vw_nw_assignment_pool_vendor where (network_id = :network_id or origin_network_id = "
            ":network_id) and :assignment', '{CTRL_NUM},{MAKE},{INSURED},{NOTE}')"));
    }

    void cleanupTestCase()
    {
        // The harness is checked first because initTestCase may have failed before creating it.
        // Labels are deleted before the label types and cars, so no label still names a deleted
        // type.
        if (m_h) {
            m_h->exec(QStringLiteral("delete from mossbridge.nw_label where name like 'LabelsTest%'"));
            m_h->exec(QStringLiteral("delete from mossbridge.nw_label_type where id >= 900"));
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'LABELS-%'"));
        }
        // The data module is released only after the cleanup SQL has run through the harness.
        m_dm.reset();
    }

    // Each row gives a query and whether mossbridge.label_query_is_one_select accepts it. A
    // semicolon inside a string or a comment is accepted. Any real second statement, a trailing
    // semicolon, a data-changing CTE, an unclosed string or a word that merely starts with
    // "select" is refused.
    void labelQueriesAreOneSelect_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("select") << "select id from vw_nw_label where :assignment" << true;
        QTest::newRow("upper case, parenthesis") << "SELECT(1) from dual" << true;
        QTest::newRow("semicolon in a text") << "select 'a;b' as x from dual" << true;
        QTest::newRow("semicolon in a comment") << "select 1 from dual -- no; more" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("delete") << "delete from nw_label" << false;
        QTest::newRow("second statement") << "select 1 from dual; delete from nw_label" << false;
        QTest::newRow("trailing semicolon") << "select 1 from dual;" << false;
        QTest::newRow("writing common table")
            << "with d as (delete from nw_label returning *) select * from d" << false;
        // E'\'' is one complete string holding a quote, so the semicolon and delete that follow
        // are a real second statement. A scanner that ignores backslash escapes would think a
        // string stays open there.
        QTest::newRow("escape string hides nothing")
            << "select E'\\'' ; delete from nw_label; --'" << false;
        // $$'$$ is a dollar-quoted string holding a quote. The following "; delete" is real, and
        // the closing '' does not pair with anything inside.
        QTest::newRow("dollar quote") << "select $$'$$; delete from nw_label; select ''" << false;
        QTest::newRow("nested comment")
            << "select 1 /* /* */ ' */ ; delete from nw_label; -- '" << false;
        QTest::newRow("open text") << "select 'never closed" << false;
        QTest::newRow("selection word") << "selectivity" << false;
    }
    void labelQueriesAreOneSelect()
    {
        QFETCH(QString, query);
        QFETCH(bool, accepted);
        // The function's boolean comes back through scalar as "t" or "f".
        QCOMPARE(scalar(QStringLiteral("select mossbridge.label_query_is_one_select($1)"), {query}),
                 accepted ? QStringLiteral("t") : QStringLiteral("f"));
    }

    // The first part runs through the administrator's data module; the second runs through a
    // separate connection under the network role, which must be refused by privilege, not by the
    // query check.
    void onlyAdministratorsChangeLabelTypes()
    {
        // The administrator's own session: a SELECT is taken, anything else is refused.
        m_dm->ExecuteSql(QStringLiteral("insert into nw_label_type (id, name, query_text) values "
                                        "(902, 'Admin Test', 'select 1 as one from dual')"));
        QCOMPARE(scalar(QStringLiteral("select name from mossbridge.nw_label_type where id = 902")),
                 QStringLiteral("Admin Test"));
        try {
            m_dm->ExecuteSql(QStringLiteral("update nw_label_type set query_text = 'delete from "
                                            "nw_label' where id = 902"));
            QFAIL("a query that is no SELECT was stored");
        } catch (const net::Error &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("one SELECT")), e.what());
        }
        // A network session bound to no administrator.
        fk::test::PgConnection network(m_h->networkConninfo(QStringLiteral("mossbridge_net_mosb")));
        try {
            network.exec(QStringLiteral("update mossbridge.nw_label_type set name = 'x' where id = 902"));
            QFAIL("a user who is no administrator changed a label type");
        } catch (const fk::test::SqlError &e) {
            // SQLSTATE 42501 is PostgreSQL's insufficient_privilege, so the refusal comes from
            // permissions and not from the query check.
            QCOMPARE(e.sqlState(), QStringLiteral("42501"));
        }
        // The unchanged query_text shows that neither refused update left a trace.
        QCOMPARE(scalar(QStringLiteral("select query_text from mossbridge.nw_label_type where id = 902")),
                 QStringLiteral("select 1 as one from dual"));
    }

    void designerSavesAMapAndAsksBeforeLosingIt()
    {
        setLabelPrinter(kQueue, 1);
        TfrmLabel designer;
        designer.show();
        QTRY_VERIFY(designer.adsLabel->isActive());
        QCOMPARE(designer.cmbLabelType->currentText(), QStringLiteral("Car File"));
        QVERIFY(!designer.lsbLabelFields->findItems(QStringLiteral("{CTRL_NUM}"), Qt::MatchExactly)
                     .isEmpty());
        // Save stays disabled until something changes. Add then starts an insert, which enables
        // Save and disables Add until the row is saved or cancelled.
        QVERIFY(!designer.btnSave->isEnabled());

        QTest::mouseClick(designer.btnAdd, Qt::LeftButton);
        QVERIFY(designer.btnSave->isEnabled());
        QVERIFY(!designer.btnAdd->isEnabled());
        QTest::keyClicks(designer.txtLabelName, QStringLiteral("LabelsTest Car"));
        for (const char *field : {"{CTRL_NUM}", "{MAKE}"}) {
            designer.lsbLabelFields->setCurrentItem(
                designer.lsbLabelFields->findItems(QLatin1String(field), Qt::MatchExactly).first());
            // Each double click adds one node for that field to the map, so two fields give the
            // two nodes checked next.
            emit designer.lsbLabelFields->itemDoubleClicked(designer.lsbLabelFields->currentItem());
        }
        QCOMPARE(designer.LabelMap->Nodes().size(), 2);
        TLabelNode *code = designer.LabelMap->Nodes().first();
        // A click at (50, 20) falls inside the node and selects it, which shows the inspector. The
        // print-type change below therefore applies to this node.
        QTest::mouseClick(code, Qt::LeftButton, {}, QPoint(50, 20));
        QCOMPARE(designer.SelectedNode(), code);
        QVERIFY(designer.pnlInspector->isVisible());
        designer.cbPrintAs->setCurrentIndex(ptBarcode);
        TLabelNode *make = designer.LabelMap->Nodes().at(1);
        QTest::mouseClick(make, Qt::LeftButton, {}, QPoint(50, 20));
        designer.txtFontName->setCurrentText(QStringLiteral("Courier New"));
        // SetBounds sets left 10 and top 120; the saved second element's Top must be 120.
        make->SetBounds(10, 120, 200, 40);
        QTest::mouseClick(designer.btnSave, Qt::LeftButton);
        // Saving returns the dataset from Insert to Browse; the stored macro is then parsed back
        // and checked element by element.
        QCOMPARE(designer.adsLabel->state(), net::Dataset::State::Browse);

        const QString saved = scalar(QStringLiteral("select macro from mossbridge.nw_label where "
                                                    "name = 'LabelsTest Car' and network_id = $1"),
                                     {QString::number(m_net)});
        const QList<TLabelElement> elements = ParseLabelMap(saved);
        QCOMPARE(elements.size(), 2);
        QCOMPARE(elements.at(0).PrintType, int(ptBarcode));
        QCOMPARE(elements.at(1).FontName, QStringLiteral("Courier New"));
        QCOMPARE(elements.at(1).Top, 120);
        // Besides the parsed value, the raw macro must hold the pair in this quoted form.
        QVERIFY(saved.contains(QStringLiteral("\"FontName=Courier New\"")));

        // A move on the surface alone is a change: Ok asks, and Yes saves it.
        TLabelNode *moved = designer.LabelMap->Nodes().at(1);
        QTest::mousePress(moved, Qt::LeftButton, {}, QPoint(50, 20));
        // The move event is built by hand so that it carries the held left button. Moving from
        // (50, 20) to (70, 40) shifts the node by (20, 20), from (10, 120) to (30, 140).
        QMouseEvent drag(QEvent::MouseMove, QPointF(70, 40), moved->mapToGlobal(QPointF(70, 40)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(moved, &drag);
        QTest::mouseRelease(moved, Qt::LeftButton, {}, QPoint(70, 40));
        QCOMPARE(moved->geometry().topLeft(), QPoint(30, 140));
        QVERIFY(designer.btnSave->isEnabled());
        QString question;
        // The save question is modal and blocks inside the Ok click, so its answer is armed before
        // that click. Yes saves the moved position, and the dialog then closes.
        answer(QMessageBox::Yes, &question);
        QTest::mouseClick(designer.btnOk, Qt::LeftButton);
        QCOMPARE(question, QStringLiteral("Do you want to save your changes?"));
        QTRY_VERIFY(!designer.isVisible());
        // Top is 140 only if the drag was saved without pressing Save.
        QCOMPARE(ParseLabelMap(scalar(QStringLiteral("select macro from mossbridge.nw_label "
                                                     "where name = 'LabelsTest Car'")))
                     .at(1)
                     .Top,
                 140);
    }

    void designerRefusesAMapLongerThanTheLabel()
    {
        TfrmLabel designer;
        designer.show();
        QTRY_VERIFY(designer.adsLabel->isActive());
        QTest::mouseClick(designer.btnAdd, Qt::LeftButton);
        QTest::keyClicks(designer.txtLabelName, QStringLiteral("LabelsTest Long"));
        const QString caption(300, u'x');
        // Thirty nodes with 300-character captions make a map too long for the label. Save must
        // refuse it with an Ok message, leave the dataset in Insert and store no row.
        for (int i = 0; i < 30; ++i)
            AddNode(designer.LabelMap, i, i, caption);
        QString message;
        answer(QMessageBox::Ok, &message);
        QTest::mouseClick(designer.btnSave, Qt::LeftButton);
        QVERIFY2(message.contains(QStringLiteral("too long")), qPrintable(message));
        QCOMPARE(designer.adsLabel->state(), net::Dataset::State::Insert);
        QCOMPARE(scalar(QStringLiteral("select count(*) from mossbridge.nw_label where name = "
                                       "'LabelsTest Long'")),
                 QStringLiteral("0"));
        // Cancel discards the pending insert, so no "LabelsTest Long" row is left behind.
        QTest::mouseClick(designer.btnCancel, Qt::LeftButton);
    }

    void designerPrintsTheSampleRow()
    {
        setLabelPrinter(kQueue, 1);
        // The label is inserted before the designer opens, so it is among the rows the designer
        // loads and can be located by name.
        insertLabel(QStringLiteral("LabelsTest Sample"),
                    FormatLabelMap({[] {
                        TLabelElement e;
                        e.Width = 300;
                        e.Height = 30;
                        e.Caption = QStringLiteral("Sample {CTRL_NUM}");
                        return e;
                    }()}),
                    1);
        TfrmLabel designer;
        designer.show();
        QTRY_VERIFY(designer.adsLabel->isActive());
        QVERIFY(designer.adsLabel->locate(QStringLiteral("NAME"), QStringLiteral("LabelsTest Sample")));
        QVERIFY(designer.MapMode());
        QCOMPARE(designer.LabelMap->Nodes().size(), 1);
        // The Print button returns no job id, so a new job is detected by the queue's highest id
        // rising above its value before the click.
        const int before = newestJob(kQueue);
        QTest::mouseClick(designer.btnPrint, Qt::LeftButton);
        QTRY_VERIFY(newestJob(kQueue) > before);
        const int job = newestJob(kQueue);
        QCOMPARE(fk::test::waitForCupsJob(job).state, fk::test::kJobCompleted);
        // The sample is the first car of the network in control-number order.
        const QString first = scalar(QStringLiteral(
            "select ctrl_num from mossbridge.vw_nw_assignment_pool_vendor where network_id = $1 "
            "or origin_network_id = $1 order by ctrl_num limit 1"), {QString::number(m_net)});
        QVERIFY(pdfText(fk::test::cupsJobOutput(kQueue, job)).contains(QStringLiteral("Sample ") + first));
        designer.close();
    }

    void labelForACarWithCopies()
    {
        setLabelPrinter(kQueue, 2);
        TLabelElement text;
        text.Width = 330;
        text.Height = 30;
        text.Caption = QStringLiteral("{CTRL_NUM} {MAKE} {YEAR}");
        // The bar code element is copied from the text element, keeping its width of 330. It moves
        // down to top 50 with height 80 so the two do not overlap.
        TLabelElement code = text;
        code.Top = 50;
        code.Height = 80;
        code.Caption = QStringLiteral("{CTRL_NUM}");
        code.PrintType = ptBarcode;
        const qint64 label = insertLabel(QStringLiteral("LabelsTest Copies"),
                                         FormatLabelMap({text, code}), 1);

        // A count of 3 gives one CUPS job per label, so three jobs are returned. Each job carries
        // the 2 copies set in the registry above.
        const QList<int> jobs = TfrmLabelSelect::PrintLabelForAssignment(m_car, label, 3);
        QCOMPARE(jobs.size(), 3);
        for (int job : jobs) {
            const fk::test::CupsJob done = fk::test::waitForCupsJob(job);
            QCOMPARE(done.state, fk::test::kJobCompleted);
            QCOMPARE(done.copies, 2);
        }
        const QString pdf = fk::test::cupsJobOutput(kQueue, jobs.first());
        QVERIFY(!pdf.isEmpty());
        QVERIFY(pdfText(pdf).contains(m_ctrl + QStringLiteral(" MAZDA 2018")));
        // The text checks run first, so only the bar code check is skipped when zbarimg is
        // missing.
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QSKIP("zbarimg (zbar-tools) is not installed");
        // Exactly one code must be found, a Code 128 whose data is LabelBarcodeData of the control
        // number.
        QCOMPARE(pdfBarcodes(pdf, m_home.path()),
                 QStringList{QStringLiteral("CODE-128:") + LabelBarcodeData(m_ctrl)});
    }

    void aMissingLabelPrintsNothing()
    {
        setLabelPrinter(kQueue, 1);
        const int before = newestJob(kQueue);
        try {
            // An id with no label row must raise ELabelError whose message names the id, before
            // anything is sent to the queue.
            TfrmLabelSelect::PrintLabelForAssignment(m_car, 987654321, 1);
            QFAIL("a label that does not exist was printed");
        } catch (const ELabelError &e) {
            QVERIFY(e.message().contains(QStringLiteral("987654321")));
        }
        // Cancel in the dialog prints nothing either.
        whenShown<TfrmLabelSelect>([](TfrmLabelSelect *d) { d->btnCancel->click(); });
        // A label id of 0 opens the selection dialog, which blocks here; the hook armed above
        // cancels it, and no jobs are returned. The unchanged newest job id shows that neither
        // path printed.
        QVERIFY(TfrmLabelSelect::PrintLabelForAssignment(m_car, 0, 1).isEmpty());
        QCOMPARE(newestJob(kQueue), before);
    }

    void theUserChoosesTheLabel()
    {
        setLabelPrinter(kQueue, 1);
        TLabelElement text;
        text.Width = 300;
        text.Height = 30;
        text.Caption = QStringLiteral("Chosen {CTRL_NUM}");
        insertLabel(QStringLiteral("LabelsTest Chosen"), FormatLabelMap({text}), 1);
        QString refusal;
        // The dialog is modal, so everything inside it is driven from this hook. The message box
        // raised by the first OK is answered by a hook armed inside this one, before the click.
        whenShown<TfrmLabelSelect>([&refusal](TfrmLabelSelect *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Print Label"));
            // The dialog opens with no label chosen, which is why the first OK is refused.
            QCOMPARE(d->cmbID->currentIndex(), -1);
            // OK without a label keeps the dialog open.
            answer(QMessageBox::Ok, &refusal);
            d->btnOK->click();
            QVERIFY(d->isVisible());
            d->cmbID->setCurrentIndex(d->cmbID->findText(QStringLiteral("LabelsTest Chosen")));
            d->btnOK->click();
        });
        const QList<int> jobs = TfrmLabelSelect::PrintLabelForAssignment(m_car, 0, 1);
        QCOMPARE(refusal, QStringLiteral("Please select label you want to print"));
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(fk::test::waitForCupsJob(jobs.first()).state, fk::test::kJobCompleted);
        QVERIFY(pdfText(fk::test::cupsJobOutput(kQueue, jobs.first()))
                    .contains(QStringLiteral("Chosen ") + m_ctrl));
    }

    void fileBeginLabelOnlyWithALabelPrinter()
    {
        setLabelPrinter(kQueue, 1);
        TLabelElement text;
        text.Width = 300;
        text.Height = 30;
        text.Caption = QStringLiteral("File {CTRL_NUM}");
        // The user's file-begin label is the new label id, narrowed to 32 bits.
        qvUser().FileBeginLabel = qint32(insertLabel(QStringLiteral("LabelsTest File"),
                                                     FormatLabelMap({text}), 1));
        const QString network = QString::number(m_net);
        // The data module keeps its own copy of the network row, so it is reopened after each
        // direct database change to label_printer.
        auto readNetwork = [this] {
            m_dm->qryNetwork->close();
            m_dm->qryNetwork->setParam(QStringLiteral("logindomain"), QStringLiteral("MOSB"));
            m_dm->qryNetwork->open();
        };
        m_h->exec(QStringLiteral("update mossbridge.nw_network set label_printer = null where id = $1"),
                  {network});
        readNetwork();
        // With no label_printer on the network, no file-begin label is printed and no jobs are
        // returned.
        QVERIFY(PrintFileBeginLabel(m_car).isEmpty());

        m_h->exec(QStringLiteral("update mossbridge.nw_network set label_printer = $2 where id = $1"),
                  {network, QStringLiteral("\\\\labels\\front")});
        // The guard clears label_printer again even when a check below fails, so later tests see
        // no network label printer.
        auto restore = qScopeGuard([this, network] {
            m_h->exec(QStringLiteral("update mossbridge.nw_network set label_printer = null "
                                     "where id = $1"), {network});
        });
        readNetwork();
        // Once the network has a label_printer value, the job still appears on kQueue, the queue
        // set by setLabelPrinter above, and its text is read from there.
        const QList<int> jobs = PrintFileBeginLabel(m_car);
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(fk::test::waitForCupsJob(jobs.first()).state, fk::test::kJobCompleted);
        QVERIFY(pdfText(fk::test::cupsJobOutput(kQueue, jobs.first()))
                    .contains(QStringLiteral("File ") + m_ctrl));
    }

    // A text label for a port set up as a device that takes no more bytes (the full-disk
    // device): an error naming the device and the system's reason (the last bytes went
    // unwritten, and the label counted as printed).
    void textLabelToAFullDeviceIsAnError()
    {
        settings::Registry reg = ucl::ProgramRegistry();
        // Port LPT1 is mapped to /dev/full, where every write fails with ENOSPC. The message
        // therefore ends with that error's system text.
        reg.writeValue(QStringLiteral("Ports"), QStringLiteral("LPT1"), QStringLiteral("/dev/full"));
        reg.sync();
        // The guard removes the port mapping even if the test fails, so the next test sees no LPT1
        // entry.
        auto unset = qScopeGuard([&reg] {
            reg.deleteValue(QStringLiteral("Ports"), QStringLiteral("LPT1"));
            reg.sync();
        });
        const qint64 label = insertLabel(QStringLiteral("LabelsTest Device"),
                                         QStringLiteral("CAR {CTRL_NUM}\r\n"), 901, 1);
        QString error;
        // If no exception is thrown, error stays empty and the comparison below fails.
        try {
            TfrmLabelSelect::PrintLabelForAssignment(m_car, label, 1);
        } catch (const ELabelError &e) {
            error = e.message();
        }
        QCOMPARE(error, QStringLiteral("Cannot write the label to \"/dev/full\": No space left on "
                                       "device"));
    }

    void legacyTextLabelOnARawQueue()
    {
        // A raw queue of this test on the AppSocket backend, whose printer is this test.
        QTcpServer printer;
        // The server listens on a free localhost port and plays the printer. The socket backend
        // sends the job's bytes straight to it.
        QVERIFY(printer.listen(QHostAddress::LocalHost));
        // The process id in the queue name keeps concurrent runs from sharing a queue.
        const QString queue = QStringLiteral("fk-raw-%1").arg(QCoreApplication::applicationPid());
        QProcess lpadmin;
        // -E enables the queue and lets it accept jobs. The URI options waiteof=false and
        // snmp=false are passed to the socket backend.
        lpadmin.start(QStringLiteral("lpadmin"),
                      {QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"),
                       QStringLiteral("socket://127.0.0.1:%1?waiteof=false&snmp=false")
                           .arg(printer.serverPort())});
        QVERIFY(lpadmin.waitForFinished(30000));
        // Without rights to add a queue, the test is skipped and the lpadmin error is shown.
        if (lpadmin.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("cannot add a raw queue: ") +
                             QString::fromUtf8(lpadmin.readAllStandardError())));
        auto removeQueue = qScopeGuard([&queue] {
            QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
        });
        settings::Registry reg = ucl::ProgramRegistry();
        reg.writeValue(QStringLiteral("Ports"), QStringLiteral("LPT1"), queue);
        reg.sync();

        QByteArray received;
        // Bytes are appended on each readyRead because the label can arrive in several chunks. The
        // lambdas are owned by the server and the socket.
        connect(&printer, &QTcpServer::newConnection, &printer, [&] {
            QTcpSocket *s = printer.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s, &received] { received += s->readAll(); });
        });
        const qint64 label = insertLabel(
            QStringLiteral("LabelsTest Raw"),
            QStringLiteral("CAR {CTRL_NUM}\r\n{NOTE}\r\nTO {insured} {Make}\r\n"), 901, 1);
        const QList<int> jobs = TfrmLabelSelect::PrintLabelForAssignment(m_car, label, 1);
        QCOMPARE(jobs.size(), 1);
        // Three things follow from the macro. With skip_blank_lines 1, the null NOTE line is
        // dropped. Placeholders match whatever their case, so {insured} and {Make} are filled. The
        // BEL in the insured name is gone, giving "Ann Lee".
        const QByteArray expected = "CAR " + m_ctrl.toLatin1() + "\r\nTO Ann Lee MAZDA\r\n \r\n";
        // The long timeout allows for CUPS to run the backend and deliver the job over the socket.
        QTRY_COMPARE_WITH_TIMEOUT(received, expected, 60000);
        QCOMPARE(fk::test::waitForCupsJob(jobs.first()).state, fk::test::kJobCompleted);

        // Without a queue set up for the port nothing is written anywhere.
        reg.deleteValue(QStringLiteral("Ports"), QStringLiteral("LPT1"));
        reg.sync();
        try {
            TfrmLabelSelect::PrintLabelForAssignment(m_car, label, 1);
            QFAIL("a text label printed to a port that is not set up");
        } catch (const ELabelError &e) {
            // Without a mapping, the error names the port itself, "lpt1:".
            QVERIFY(e.message().contains(QStringLiteral("lpt1:")));
        }
        // No file named "lpt1:" may be created in the working directory as a fallback.
        QVERIFY(!QFileInfo::exists(QStringLiteral("lpt1:")));
    }
};

// The generated moc file is included because the Q_OBJECT class is declared in this .cpp file.
// QTEST_MAIN runs the private slots in declaration order.
QTEST_MAIN(TestLabelsServer)
#include "test_labels_server.moc"
