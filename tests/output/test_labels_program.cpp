// The label designer in the whole program, logged in against the real application server: a
// user opens Tools > Label Options..., designs a label map, saves it and prints it on the
// printer usage "LabelPrinter" (the CUPS test queue fk-pdf); the first label of a type is
// kept, the surface is the label's page, a failed save keeps the type, and a car the label's
// query does not return prints nothing.

#include "cupsjobs.h"
#include "harness/programsession.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/frmmain.h"
#include "frame/frmmdichilddata.h"
#include "frame/ucl/profile.h"
#include "output/frmlabel.h"
#include "output/frmlabelselect.h"
#include "output/labelnodes.h"
#include "output/labelprint.h"
#include "output/printerlocation.h"
#include "platform/net/dataset.h"
#include "platform/report/layout.h"
#include "platform/settings/registry.h"

#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cups/cups.h>

using BoxScript = fk::test::MessageBoxScript;
using fk::test::onNextModal;
using fk::test::ProgramSession;
using fk::test::TestUser;

namespace {

int newestJob(const QString &queue)
{
    cups_job_t *jobs = nullptr;
    const int n =
        cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    int newest = 0;
    for (int i = 0; i < n; ++i)
        newest = std::max(newest, jobs[i].id);
    cupsFreeJobs(n, jobs);
    return newest;
}

// A drag of text dropped on a widget at pos, as the window system delivers it.
void dropText(QWidget *target, const QPoint &pos, const QString &text)
{
    QMimeData mime;
    mime.setText(text);
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Runs script once the designer has read its lists.
void whenDesignerReady(std::function<void(TfrmLabel *)> script)
{
    onNextModal<TfrmLabel>(
        [script](TfrmLabel *designer) {
            auto *ready = new QTimer(designer);
            ready->setInterval(50);
            QObject::connect(ready, &QTimer::timeout, designer, [designer, ready, script] {
                if (!designer->adsLabel->isActive() || designer->adsLabel->isBusy() ||
                    designer->adsLabelType->isBusy())
                    return;
                ready->stop();
                script(designer);
            });
            ready->start();
        },
        60000);
}

} // namespace

class TestLabelsProgram : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    QTemporaryDir m_home;
    TestUser m_user;
    qint64 m_network = 0;

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user =
            ProgramSession::CreateUser(*m_h, QStringLiteral("NWST"), QStringLiteral("labelsapp"),
                                       QStringLiteral("Labels-App-31"), QStringLiteral("Clerk"));
        m_network =
            value(QStringLiteral("select id from mossbridge.nw_network where code = 'NWST'"))
                .toLongLong();
        // The workstation prints labels on the test queue.
        settings::Registry reg = ucl::ProgramRegistry();
        const QString section = QStringLiteral("Printers\\Default\\LabelPrinter");
        reg.writeValue(section, QStringLiteral("PrinterName"), QStringLiteral("fk-pdf"));
        reg.writeValue(section, QStringLiteral("TrayName"), QString());
        reg.writeValue(section, QStringLiteral("TrayCode"), QStringLiteral("15"));
        reg.sync();
    }

    void cleanupTestCase()
    {
        if (!m_h)
            return;
        m_h->exec(QStringLiteral("delete from mossbridge.nw_label where name = 'Program Label' "
                                 "or label_type_id in (931, 932)"));
        m_h->exec(QStringLiteral("delete from mossbridge.nw_label_type where id in (931, 932)"));
        m_h->exec(
            QStringLiteral("delete from mossbridge.nw_assignment where claim_num = 'LB31-UNSOLD'"));
        ProgramSession::DropUser(*m_h, m_user);
    }

    void toolsMenuDesignsSavesAndPrintsALabel()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        const int before = newestJob(QStringLiteral("fk-pdf"));
        bool shown = false;
        // The designer reads its lists once it shows; the user works in it when they are in.
        onNextModal<TfrmLabel>([&](TfrmLabel *designer) {
            auto *ready = new QTimer(designer);
            ready->setInterval(50);
            connect(ready, &QTimer::timeout, designer, [&, designer, ready] {
                if (!designer->adsLabel->isActive() || designer->adsLabel->isBusy() ||
                    designer->adsLabelType->isBusy())
                    return;
                ready->stop();
                shown = true;
                QCOMPARE(designer->windowTitle(), QStringLiteral("Labels"));
                QCOMPARE(designer->NetworkId(), m_network);
                QTest::mouseClick(designer->btnAdd, Qt::LeftButton);
                QTest::keyClicks(designer->txtLabelName, QStringLiteral("Program Label"));
                QListWidget *fields = designer->lsbLabelFields;
                fields->setCurrentItem(
                    fields->findItems(QStringLiteral("{CTRL_NUM}"), Qt::MatchExactly).first());
                emit fields->itemDoubleClicked(fields->currentItem());
                TLabelNode *node = designer->LabelMap->Nodes().first();
                QTest::mouseClick(node, Qt::LeftButton, {}, QPoint(50, 20));
                designer->txtCaption->setFocus();
                designer->txtCaption->selectAll();
                QTest::keyClicks(designer->txtCaption, QStringLiteral("Control {CTRL_NUM}"));
                QTest::mouseClick(designer->btnSave, Qt::LeftButton);
                QTest::mouseClick(designer->btnPrint, Qt::LeftButton);
                QTest::mouseClick(designer->btnOk, Qt::LeftButton);
            });
            ready->start();
        });
        QVERIFY(s.trigger(QStringLiteral("Labels1")));
        QVERIFY(shown);

        const QString saved =
            value(QStringLiteral("select macro from mossbridge.nw_label where name "
                                 "= 'Program Label' and network_id = $1"),
                  {QString::number(m_network)});
        QVERIFY2(saved.contains(QStringLiteral("\"Caption=Control {CTRL_NUM}\"")),
                 qPrintable(saved));

        QVERIFY(QTest::qWaitFor([before] { return newestJob(QStringLiteral("fk-pdf")) > before; },
                                30000));
        const int job = newestJob(QStringLiteral("fk-pdf"));
        QCOMPARE(fk::test::waitForCupsJob(job).state, fk::test::kJobCompleted);
        const QString first =
            value(QStringLiteral("select ctrl_num from mossbridge.vw_nw_assignment_pool_vendor "
                                 "where network_id = $1 or "
                                 "origin_network_id = $1 order by ctrl_num limit 1"),
                  {QString::number(m_network)});
        const QString text = fk::test::runProgram(
            QStringLiteral("pdftotext"),
            {fk::test::cupsJobOutput(QStringLiteral("fk-pdf"), job), QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("Control ") + first), qPrintable(text));
    }

    // A type without labels: what the user puts on the surface begins its first label, which
    // closing offers to save. The surface is the label's page, and fields dropped near its
    // edge or below it land on it. A save that fails on a change of type keeps the type.
    void theFirstLabelOfATypeIsKeptOnItsPage()
    {
        m_h->exec(QStringLiteral(
            "insert into mossbridge.nw_label_type (id, name, query_text, field_list) values "
            "(931, 'First Label Type', 'select ctrl_num from vw_nw_assignment_pool_vendor where "
            "(network_id = :network_id or origin_network_id = :network_id) and :assignment', "
            "'{CTRL_NUM}')"));
        const QSize page =
            LabelPageSize(QDir(TdmMain::GetReportsFolder()).filePath(kLabelTemplate));
        // label.frf is a 4 x 3 inch page without margins.
        QCOMPARE(page, QSize(int(288 / report::kDesignUnit), int(216 / report::kDesignUnit)));

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        BoxScript boxes;
        QString state;
        QSize surface;
        QList<QRect> nodes;
        bool ran = false;
        whenDesignerReady([&](TfrmLabel *designer) {
            ran = true;
            designer->cmbLabelType->setCurrentIndex(designer->cmbLabelType->findData(931));
            QCOMPARE(designer->LabelTypeId(), qint64(931));
            QVERIFY(designer->adsLabel->isEmpty());
            surface = designer->LabelMap->minimumSize();
            // Near the right edge of the page, and on the box below the page.
            dropText(designer->LabelMap, QPoint(page.width() - 10, 10),
                     QStringLiteral("{CTRL_NUM}"));
            QWidget *around = designer->scrlBox->viewport();
            dropText(around, designer->LabelMap->mapTo(around, QPoint(20, page.height() + 30)),
                     QStringLiteral("Car {CTRL_NUM}"));
            for (const TLabelNode *node : designer->LabelMap->Nodes())
                nodes << node->geometry();
            state = designer->btnSave->isEnabled() && !designer->btnAdd->isEnabled()
                        ? QStringLiteral("edited")
                        : QStringLiteral("not edited");
            // Closing asks; Yes saves.
            QTest::mouseClick(designer->btnOk, Qt::LeftButton);
        });
        QVERIFY(s.trigger(QStringLiteral("Labels1")));
        QVERIFY(ran);
        QCOMPARE(surface, page);
        QCOMPARE(state, QStringLiteral("edited"));
        QCOMPARE(nodes.size(), 2);
        for (const QRect &r : std::as_const(nodes))
            QVERIFY2(QRect(QPoint(0, 0), page).contains(r), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                           .arg(r.x())
                                                                           .arg(r.y())
                                                                           .arg(r.width())
                                                                           .arg(r.height())));
        QCOMPARE(nodes.first().topLeft(), QPoint(page.width() - 100, 10));
        QCOMPARE(nodes.last().topLeft(), QPoint(20, page.height() - 40));
        QVERIFY(boxes.saw(QStringLiteral("Do you want to save your changes?")));
        const QString saved = value(QStringLiteral("select macro from mossbridge.nw_label where "
                                                   "label_type_id = 931 and network_id = $1"),
                                    {QString::number(m_network)});
        QVERIFY2(saved.contains(QStringLiteral("\"Caption=Car {CTRL_NUM}\"")), qPrintable(saved));
        QVERIFY(saved.contains(QStringLiteral("\"Caption={CTRL_NUM}\"")));

        // A label too long to be saved, and another type chosen: the save fails, and the
        // window stays on the label's type with the changes.
        boxes.texts.clear();
        qint64 typeAfter = 0, comboAfter = 0;
        QString labelAfter;
        ran = false;
        whenDesignerReady([&](TfrmLabel *designer) {
            ran = true;
            designer->cmbLabelType->setCurrentIndex(designer->cmbLabelType->findData(931));
            QCOMPARE(int(designer->adsLabel->recordCount()), 1);
            designer->LabelMap->Nodes().first()->SetCaption(QString(9000, u'x'));
            QVERIFY(designer->btnSave->isEnabled());
            designer->cmbLabelType->setCurrentIndex(designer->cmbLabelType->findData(1));
            typeAfter = designer->LabelTypeId();
            comboAfter = designer->cmbLabelType->currentData().toLongLong();
            labelAfter = designer->adsLabel->fieldByName(u"LABEL_TYPE_ID").asString();
            QVERIFY(designer->btnSave->isEnabled());
            // The user drops the change.
            QTest::mouseClick(designer->btnCancel, Qt::LeftButton);
            QTest::mouseClick(designer->btnOk, Qt::LeftButton);
        });
        QVERIFY(s.trigger(QStringLiteral("Labels1")));
        QVERIFY(ran);
        QVERIFY2(boxes.saw(QStringLiteral("The label is too long to be saved")),
                 qPrintable(boxes.seen()));
        QCOMPARE(typeAfter, qint64(931));
        QCOMPARE(comboAfter, qint64(931));
        QCOMPARE(labelAfter, QStringLiteral("931"));
        QCOMPARE(value(QStringLiteral("select macro from mossbridge.nw_label where label_type_id "
                                      "= 931 and network_id = $1"),
                       {QString::number(m_network)}),
                 saved);
    }

    // A label for a car that the label's query does not return would print its fields blank:
    // the user is told and nothing is printed.
    void aCarTheQueryDoesNotReturnPrintsNothing()
    {
        m_h->exec(QStringLiteral(
            "insert into mossbridge.nw_label_type (id, name, query_text, field_list) values "
            "(932, 'Sold Cars Only', 'select ctrl_num from vw_nw_assignment_pool_vendor where "
            "(network_id = :network_id or origin_network_id = :network_id) and :assignment and "
            "sale_date is not null', '{CTRL_NUM}')"));
        m_h->exec(QStringLiteral("insert into mossbridge.nw_label (network_id, name, macro, "
                                 "label_type_id) values ($1, 'Sold Label', $2, 932)"),
                  {QString::number(m_network),
                   QStringLiteral("//**LabelMap\r\nLeft=0,Top=0,Width=100,Height=40,"
                                  "\"Caption={CTRL_NUM}\"\r\n")});
        // An active car of the network, not sold.
        const fk::test::NetworkOrgs orgs = fk::test::OrgsOf(*m_h, QStringLiteral("NWST"));
        const QString car = value(
            QStringLiteral(
                "insert into mossbridge.nw_assignment (origin_network_id, network_id, ctrl_num, "
                "claim_num, year, make, model, vin, filing_id, adjuster_id, disposition_id, "
                "pool_id, pickup_date, action_pending, isvalid) values ($1, $1, "
                "nextval('mossbridge.seq_nw_assignment') + 90000, 'LB31-UNSOLD', 2019, 'KIA', "
                "'RIO', 'LB31VIN0000000001', $2, $3, 1, $4, current_date, 1, 1) returning id"),
            {orgs.net, orgs.office, orgs.adjuster, orgs.pool});
        QVERIFY(!car.isEmpty());
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QVERIFY(s.selectTab(QStringLiteral("Active")));
        QVERIFY(s.pickRow(QStringLiteral("ID"), car.toLongLong()));
        const int before = newestJob(QStringLiteral("fk-pdf"));
        onNextModal<TfrmLabelSelect>([](TfrmLabelSelect *dialog) {
            dialog->cmbID->setCurrentIndex(
                dialog->cmbID->findText(QStringLiteral("Sold Label"), Qt::MatchStartsWith));
            dialog->btnOK->click();
        });
        BoxScript boxes;
        QWidget *list = s.activeList();
        QVERIFY(s.trigger(QStringLiteral("actPrintLabel")));
        QVERIFY(s.returnToList(list));
        QVERIFY2(boxes.saw(QStringLiteral("The query of the label \"Sold Label\" returns no row "
                                          "for car %1: no label was printed.")
                               .arg(car)),
                 qPrintable(boxes.seen()));
        QTest::qWait(500);
        QCOMPARE(newestJob(QStringLiteral("fk-pdf")), before);
    }
};

QTEST_MAIN(TestLabelsProgram)
#include "test_labels_program.moc"
