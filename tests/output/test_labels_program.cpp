// The label designer in the whole program, logged in against the real application server: a
// user opens Tools > Label Options..., designs a label map, saves it and prints it on the
// printer usage "LabelPrinter" (the CUPS test queue fk-pdf).

#include "cupsjobs.h"
#include "harness/programsession.h"

#include "frame/appuser.h"
#include "frame/frmmain.h"
#include "frame/ucl/profile.h"
#include "output/frmlabel.h"
#include "output/labelnodes.h"
#include "output/printerlocation.h"
#include "platform/net/dataset.h"
#include "platform/settings/registry.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cups/cups.h>

using fk::test::onNextModal;
using fk::test::ProgramSession;
using fk::test::TestUser;

namespace {

int newestJob(const QString &queue)
{
    cups_job_t *jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0,
                               CUPS_WHICHJOBS_ALL);
    int newest = 0;
    for (int i = 0; i < n; ++i)
        newest = std::max(newest, jobs[i].id);
    cupsFreeJobs(n, jobs);
    return newest;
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
        m_user = ProgramSession::CreateUser(*m_h, QStringLiteral("NWST"), QStringLiteral("labelsapp"),
                                            QStringLiteral("Labels-App-31"),
                                            QStringLiteral("Clerk"));
        m_network = value(QStringLiteral("select id from mossbridge.nw_network where code = 'NWST'"))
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
        m_h->exec(QStringLiteral("delete from mossbridge.nw_label where name = 'Program Label'"));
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

        const QString saved = value(QStringLiteral("select macro from mossbridge.nw_label where name "
                                                   "= 'Program Label' and network_id = $1"),
                                    {QString::number(m_network)});
        QVERIFY2(saved.contains(QStringLiteral("\"Caption=Control {CTRL_NUM}\"")), qPrintable(saved));

        QVERIFY(QTest::qWaitFor([before] { return newestJob(QStringLiteral("fk-pdf")) > before; }, 30000));
        const int job = newestJob(QStringLiteral("fk-pdf"));
        QCOMPARE(fk::test::waitForCupsJob(job).state, fk::test::kJobCompleted);
        const QString first = value(QStringLiteral(
            "select ctrl_num from mossbridge.vw_nw_assignment_pool_vendor where network_id = $1 or "
            "origin_network_id = $1 order by ctrl_num limit 1"), {QString::number(m_network)});
        const QString text = fk::test::runProgram(
            QStringLiteral("pdftotext"), {fk::test::cupsJobOutput(QStringLiteral("fk-pdf"), job),
                                          QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("Control ") + first), qPrintable(text));
    }
};

QTEST_MAIN(TestLabelsProgram)
#include "test_labels_program.moc"
