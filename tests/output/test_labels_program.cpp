// The label designer in the whole program, logged in against the real application server: a
// user opens Tools > Label Options..., designs a label map, saves it and prints it on the
// printer usage "LabelPrinter" (the CUPS test queue fk-pdf); the first label of a type is
// kept, the surface is the label's page, a failed save keeps the type, and a car the label's
// query does not return prints nothing. The network's label printer is one of the real CUPS
// queues (those on the network first), after which a car given to a pool prints its file
// label; a text label whose port is set up nowhere says where to set it.

#include "cupsjobs.h"
#include "harness/programsession.h"
#include "harness/smalldisk.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/frmconfiguration.h"
#include "frame/frmmain.h"
#include "frame/frmmdichilddata.h"
#include "frame/ucl/profile.h"
#include "output/frmlabel.h"
#include "output/frmlabelselect.h"
#include "output/labelnodes.h"
#include "output/labelprint.h"
#include "output/printerlocation.h"
#include "platform/net/dataset.h"
#include "platform/print/printers.h"
#include "platform/report/layout.h"
#include "platform/settings/registry.h"
#include "workflow/frmassigntopool.h"

#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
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

// A raw print queue of the test's own whose printer is a listener in the test (the
// AppSocket backend): what reaches the printer is what the queue was sent.
class SocketPrinter
{
public:
    explicit SocketPrinter(const QString &name)
        : queue(QStringLiteral("%1-%2").arg(name).arg(QCoreApplication::applicationPid()))
    {
        if (!m_server.listen(QHostAddress::LocalHost))
            return;
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            QTcpSocket *s = m_server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { received += s->readAll(); });
            // The backend ends its job once the printer closes after the last byte.
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        });
        QProcess lpadmin;
        lpadmin.start(QStringLiteral("lpadmin"),
                      {QStringLiteral("-p"), queue, QStringLiteral("-E"), QStringLiteral("-v"),
                       QStringLiteral("socket://127.0.0.1:%1").arg(m_server.serverPort())});
        m_added = lpadmin.waitForFinished(30000) && lpadmin.exitCode() == 0;
        error = QString::fromUtf8(lpadmin.readAllStandardError());
    }
    ~SocketPrinter()
    {
        if (m_added)
            QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
    }
    SocketPrinter(const SocketPrinter &) = delete;
    SocketPrinter &operator=(const SocketPrinter &) = delete;
    bool added() const { return m_added; }

    const QString queue;
    QByteArray received;
    QString error;

private:
    QTcpServer m_server;
    bool m_added = false;
};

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
    TestUser m_admin; // may change the network's settings
    qint64 m_network = 0;

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }

    // The network's label printer and file label as they are now, put back (and the label,
    // pool and car of fileLabelCar with that tag removed) when the guard ends.
    auto keepFileLabelSettings(const QString &tag)
    {
        const QString net = QString::number(m_network);
        const QStringList saved =
            m_h->query(QStringLiteral("select coalesce(label_printer, ''), "
                                      "coalesce(file_begin_label::text, '') from "
                                      "mossbridge.nw_network where id = $1"),
                       {net})
                .value(0);
        return qScopeGuard([this, net, saved, tag] {
            m_h->exec(QStringLiteral("update mossbridge.nw_network set label_printer = "
                                     "nullif($2, ''), file_begin_label = nullif($3, '')::bigint "
                                     "where id = $1"),
                      {net, saved.value(0), saved.value(1)});
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num = $1"),
                      {tag + QStringLiteral("-FILE")});
            m_h->exec(QStringLiteral("delete from mossbridge.nw_label where name = $1"),
                      {tag + QStringLiteral(" File")});
            m_h->exec(QStringLiteral("delete from mossbridge.nw_pool where code = $1"),
                      {tag + u'P'});
        });
    }

    // A new car of the network (its control number in ctrl) that can be given to the pool
    // "<tag>P", as near as can be, without partner system or fax; and the label "<tag> File"
    // with the macro, to be its file label. Returns the car's id.
    QString fileLabelCar(const QString &tag, const QString &macro, QString *ctrl)
    {
        const QString net = QString::number(m_network);
        m_h->exec(QStringLiteral("insert into mossbridge.nw_label (network_id, name, macro, "
                                 "label_type_id) values ($1, $2, $3, 1)"),
                  {net, tag + QStringLiteral(" File"), macro});
        m_h->exec(QStringLiteral("insert into mossbridge.nw_pool (network_id, code, pool_name, "
                                 "pool_zip, latitude, longitude, active) select $1, $2, $3, "
                                 "zip_code, latitude, longitude, 1 from mossbridge.locate where "
                                 "zip_code = '75201'"),
                  {net, tag + u'P', tag + QStringLiteral(" Yard")});
        const fk::test::NetworkOrgs orgs = fk::test::OrgsOf(*m_h, QStringLiteral("NWST"));
        const QString car =
            value(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                                 "network_id, ctrl_num, claim_num, year, make, model, filing_id, "
                                 "adjuster_id, disposition_id, location_zip, action_pending, "
                                 "isvalid) values ($1, $1, nextval('mossbridge.seq_nw_assignment') "
                                 "+ 91000, $2, 2017, 'FIAT', '500', $3, $4, 1, '75201', 1, 1) "
                                 "returning id"),
                  {orgs.net, tag + QStringLiteral("-FILE"), orgs.office, orgs.adjuster});
        *ctrl = value(QStringLiteral("select ctrl_num from mossbridge.nw_assignment where id = $1"),
                      {car});
        return car;
    }

    // Tools > Configuration Options...: the queue as the network's label printer and the
    // label as its file label, then OK. What the drop-down offered and its hint, when asked.
    void chooseFileLabel(ProgramSession &s, const QString &queue, const QString &label,
                         QStringList *offered, QString *hint = nullptr)
    {
        onNextModal<TfrmConfiguration>([&](TfrmConfiguration *dialog) {
            QComboBox *printers = dialog->findChild<QComboBox *>(QStringLiteral("cmbLabelPrinter"));
            for (int i = 0; i < printers->count(); ++i)
                *offered << printers->itemText(i);
            if (hint)
                *hint = printers->toolTip();
            const int chosen = printers->findText(queue);
            printers->setCurrentIndex(chosen);
            emit printers->activated(chosen);
            QComboBox *labels = dialog->findChild<QComboBox *>(QStringLiteral("lcbFileBeginLabel"));
            const int index = labels->findText(label);
            labels->setCurrentIndex(index);
            emit labels->activated(index);
            dialog->btnOk->click();
        });
        QVERIFY(s.trigger(QStringLiteral("itmOptions")));
        QCOMPARE(value(QStringLiteral("select label_printer from mossbridge.nw_network where id "
                                      "= $1"),
                       {QString::number(m_network)}),
                 queue);
    }

    // New Assignments > Assign To Pool for the car, to the pool "<tag>P" the dialog offers
    // first.
    void giveToPool(ProgramSession &s, const QString &car, const QString &tag)
    {
        QVERIFY(s.selectTab(QStringLiteral("New Assignments")));
        QVERIFY(s.pickRow(QStringLiteral("ID"), car.toLongLong()));
        onNextModal<TfrmAssignToPool>([](TfrmAssignToPool *dialog) {
            QTRY_VERIFY(dialog->adsMaster->fieldByName(u"POOL_ID").isNull() == false);
            QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
        });
        QVERIFY(s.trigger(QStringLiteral("actAssignToPool")));
        QCOMPARE(value(QStringLiteral("select p.code from mossbridge.nw_assignment a join "
                                      "mossbridge.nw_pool p on p.id = a.pool_id where a.id = $1"),
                       {car}),
                 tag + u'P');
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
        m_admin =
            ProgramSession::CreateUser(*m_h, QStringLiteral("NWST"), QStringLiteral("labelsadmin"),
                                       QStringLiteral("Labels-Admin-31"));
        QVERIFY(m_admin.id > 0);
        // The workstation prints labels (and the reports of a car given to a pool) on the test
        // queue.
        settings::Registry reg = ucl::ProgramRegistry();
        for (const char *usage : {"LabelPrinter", "DefaultReport"}) {
            const QString section = QStringLiteral("Printers\\Default\\") + QLatin1String(usage);
            reg.writeValue(section, QStringLiteral("PrinterName"), QStringLiteral("fk-pdf"));
            reg.writeValue(section, QStringLiteral("TrayName"), QString());
            reg.writeValue(section, QStringLiteral("TrayCode"), QStringLiteral("15"));
        }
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
        ProgramSession::DropUser(*m_h, m_admin);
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

    // The network's label printer is chosen among the workstation's print queues, those that
    // print over the network first; once chosen (with the file label), a car given to a pool
    // prints its file label on the workstation's label printer.
    void theLabelPrinterIsChosenAmongTheQueues()
    {
        // A queue of this test whose printer is on the network (nothing is printed on it).
        const QString queue =
            QStringLiteral("fk-netlabel-%1").arg(QCoreApplication::applicationPid());
        QCOMPARE(QProcess::execute(QStringLiteral("lpadmin"),
                                   {QStringLiteral("-p"), queue, QStringLiteral("-E"),
                                    QStringLiteral("-v"), QStringLiteral("socket://127.0.0.1:9")}),
                 0);
        auto restore = keepFileLabelSettings(QStringLiteral("LB31"));
        auto removeQueue = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
        });
        // The queues as the print system lists them, with their devices.
        QStringList networkQueues, localQueues;
        static const QRegularExpression device(QStringLiteral("^device for (\\S+): (\\S+)$"),
                                               QRegularExpression::MultilineOption);
        const QString listed =
            fk::test::runProgram(QStringLiteral("lpstat"), {QStringLiteral("-v")});
        for (auto it = device.globalMatch(listed); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString scheme = m.captured(2).section(u':', 0, 0);
            (QStringList{"ipp", "ipps", "http", "https", "socket", "lpd", "smb", "dnssd"}.contains(
                 scheme)
                 ? networkQueues
                 : localQueues)
                << m.captured(1);
        }
        QVERIFY2(networkQueues.contains(queue) && localQueues.contains(QStringLiteral("fk-pdf")),
                 qPrintable(listed));

        QString ctrl;
        const QString car =
            fileLabelCar(QStringLiteral("LB31"),
                         QStringLiteral("//**LabelMap\r\nLeft=0,Top=0,Width=300,"
                                        "Height=40,\"Caption=File {CTRL_NUM}\"\r\n"),
                         &ctrl);

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_admin));
        QStringList offered;
        chooseFileLabel(s, queue, QStringLiteral("LB31 File"), &offered);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(offered.value(0), QString());
        QCOMPARE(QSet<QString>(offered.cbegin() + 1, offered.cend()),
                 QSet<QString>(networkQueues.cbegin(), networkQueues.cend()) +
                     QSet<QString>(localQueues.cbegin(), localQueues.cend()));
        // Every queue on the network before every other.
        const QStringList front = offered.mid(1, networkQueues.size());
        QCOMPARE(QSet<QString>(front.cbegin(), front.cend()),
                 QSet<QString>(networkQueues.cbegin(), networkQueues.cend()));

        // New Assignments > Assign To Pool: the file label of the car comes out of the
        // workstation's label printer (the test queue fk-pdf).
        const int before = newestJob(QStringLiteral("fk-pdf"));
        BoxScript boxes;
        giveToPool(s, car, QStringLiteral("LB31"));
        if (QTest::currentTestFailed())
            return;
        const auto fileLabelPrinted = [&] {
            for (const QString &pdf :
                 fk::test::cupsJobOutputsAfter(QStringLiteral("fk-pdf"), before)) {
                if (fk::test::runProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")})
                        .contains(QStringLiteral("File ") + ctrl))
                    return true;
            }
            return false;
        };
        QVERIFY2(QTest::qWaitFor(fileLabelPrinted, 60000), qPrintable(boxes.seen()));
    }

    // The label printer chosen in the network's settings is where the file-begin label goes
    // on a workstation that has no label printer of its own for it (neither the printer usage
    // "LabelPrinter" for a label map nor the port "LPT1" for a text label); a workstation
    // whose own is set up prints there. The queue is added while the program runs: the
    // settings offer it all the same.
    void theNetworksLabelPrinterServesAWorkstationWithoutItsOwn_data()
    {
        QTest::addColumn<bool>("map");
        QTest::addColumn<bool>("ownPort");
        QTest::newRow("label map") << true << false;
        QTest::newRow("text label") << false << false;
        QTest::newRow("text label, the workstation's port") << false << true;
    }
    void theNetworksLabelPrinterServesAWorkstationWithoutItsOwn()
    {
        QFETCH(bool, map);
        QFETCH(bool, ownPort);
        // The workstation has no label printer of its own (nor a port, unless the row sets
        // one up).
        settings::Registry reg = ucl::ProgramRegistry();
        const QString usage = QStringLiteral("Printers\\Default\\LabelPrinter");
        reg.deleteKey(usage);
        reg.sync();
        auto restore = keepFileLabelSettings(QStringLiteral("LB32"));
        auto restoreWorkstation = qScopeGuard([&] {
            reg.writeValue(usage, QStringLiteral("PrinterName"), QStringLiteral("fk-pdf"));
            reg.writeValue(usage, QStringLiteral("TrayName"), QString());
            reg.writeValue(usage, QStringLiteral("TrayCode"), QStringLiteral("15"));
            reg.deleteValue(QStringLiteral("Ports"), QStringLiteral("LPT1"));
            reg.sync();
        });
        QString ctrl;
        const QString car =
            fileLabelCar(QStringLiteral("LB32"),
                         map ? QStringLiteral("//**LabelMap\r\nLeft=0,Top=0,Width=300,Height=40,"
                                              "\"Caption=File {CTRL_NUM}\"\r\n")
                             : QStringLiteral("FILE {CTRL_NUM}\r\n"),
                         &ctrl);

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_admin));
        SocketPrinter network(QStringLiteral("fk-netlabels"));
        QVERIFY2(network.added(), qPrintable(network.error));
        SocketPrinter own(QStringLiteral("fk-ownlabels"));
        QVERIFY2(own.added(), qPrintable(own.error));
        if (ownPort) {
            reg.writeValue(QStringLiteral("Ports"), QStringLiteral("LPT1"), own.queue);
            reg.sync();
        }

        QStringList offered;
        QString hint;
        chooseFileLabel(s, network.queue, QStringLiteral("LB32 File"), &offered, &hint);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(offered.contains(network.queue));
        // The hint says where a workstation sets up a label printer of its own.
        for (const QString &place : {QStringLiteral("\"LabelPrinter\""), QStringLiteral("\"LPT1\""),
                                     QStringLiteral("\"Ports\""), reg.location()})
            QVERIFY2(hint.contains(place), qPrintable(hint));

        // New Assignments > Assign To Pool: the car's file label.
        BoxScript boxes;
        giveToPool(s, car, QStringLiteral("LB32"));
        if (QTest::currentTestFailed())
            return;

        SocketPrinter &printer = ownPort ? own : network;
        QVERIFY2(QTest::qWaitFor([&] { return newestJob(printer.queue) > 0; }, 30000),
                 qPrintable(boxes.seen()));
        QCOMPARE(fk::test::waitForCupsJob(newestJob(printer.queue)).state, fk::test::kJobCompleted);
        if (map) {
            QVERIFY(printer.received.startsWith("%PDF"));
            QTemporaryDir folder;
            QVERIFY(folder.isValid());
            const QString pdf = folder.filePath(QStringLiteral("label.pdf"));
            fk::test::WriteFile(pdf, printer.received);
            const QString text =
                fk::test::runProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
            QVERIFY2(text.contains(QStringLiteral("File ") + ctrl), qPrintable(text));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(printer.received, "FILE " + ctrl.toLatin1() + "\r\n", 30000);
        }
        // Nothing went to the other queue.
        QCOMPARE(newestJob(ownPort ? network.queue : own.queue), 0);
    }

    // A legacy text label prints raw to its port; a port set up nowhere is an error that says
    // where the workstation's setting for it is.
    void aTextLabelWithoutItsPortSaysWhereToSetIt()
    {
        m_h->exec(QStringLiteral("insert into mossbridge.nw_label (network_id, name, macro, "
                                 "label_type_id) values ($1, 'LB31 Text', 'Car {CTRL_NUM}', 1)"),
                  {QString::number(m_network)});
        const QString car =
            value(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                                 "network_id, ctrl_num, claim_num, action_pending, isvalid) values "
                                 "($1, $1, nextval('mossbridge.seq_nw_assignment') + 92000, "
                                 "'LB31-TEXT', 1, 1) returning id"),
                  {QString::number(m_network)});
        auto restore = qScopeGuard([this] {
            m_h->exec(QStringLiteral("delete from mossbridge.nw_label where name = 'LB31 Text'"));
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num = "
                                     "'LB31-TEXT'"));
        });
        QVERIFY(!print::isInstalled(QStringLiteral("LPT1")));
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QWidget *list = s.selectTab(QStringLiteral("New Assignments"));
        QVERIFY(list);
        QVERIFY(s.pickRow(QStringLiteral("ID"), car.toLongLong()));
        onNextModal<TfrmLabelSelect>([](TfrmLabelSelect *dialog) {
            dialog->cmbID->setCurrentIndex(
                dialog->cmbID->findText(QStringLiteral("LB31 Text"), Qt::MatchStartsWith));
            dialog->btnOK->click();
        });
        BoxScript boxes;
        QVERIFY(s.trigger(QStringLiteral("actPrintLabel")));
        QVERIFY(s.returnToList(list));
        const QString settings = ucl::ProgramRegistry().location();
        QVERIFY(settings.endsWith(QStringLiteral(".conf")));
        QVERIFY2(boxes.saw(QStringLiteral("No printer is set up for the port \"lpt1:\": set the "
                                          "value \"LPT1\" under \"Ports\" in the program's "
                                          "settings (%1)")
                               .arg(settings)),
                 qPrintable(boxes.seen()));
    }

    // A legacy text label to a port set up as a file is written whole: the file holds the
    // label, and on a full disk the user is told why once and the older file stays byte for
    // byte (the file had been emptied and written in place, a long label cut where the disk
    // ended).
    void aTextLabelToAFileIsWrittenWhole()
    {
        fk::test::SmallDisk disk(m_home.filePath(QStringLiteral("label-files")));
        FK_REQUIRE_MOUNTED(disk);
        // Longer than a page of the small disk, so an emptied older file leaves room for a part.
        const QByteArray line(6000, 'X');
        m_h->exec(QStringLiteral("insert into mossbridge.nw_label (network_id, name, macro, "
                                 "label_type_id) values ($1, 'LB31 File', $2, 1)"),
                  {QString::number(m_network),
                   QStringLiteral("Car {CTRL_NUM}\r\n") + QString::fromLatin1(line)});
        const QString car =
            value(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                                 "network_id, ctrl_num, claim_num, action_pending, isvalid) values "
                                 "($1, $1, nextval('mossbridge.seq_nw_assignment') + 92000, "
                                 "'LB31-FILE', 1, 1) returning id"),
                  {QString::number(m_network)});
        settings::Registry reg = ucl::ProgramRegistry();
        auto restore = qScopeGuard([this, &reg] {
            reg.deleteValue(QStringLiteral("Ports"), QStringLiteral("LPT1"));
            reg.sync();
            m_h->exec(QStringLiteral("delete from mossbridge.nw_label where name = 'LB31 File'"));
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num = "
                                     "'LB31-FILE'"));
        });
        const QString ctrl = value(
            QStringLiteral("select ctrl_num from mossbridge.nw_assignment where id = $1"), {car});
        const QByteArray label = "Car " + ctrl.toLatin1() + "\r\n" + line + "\r\n";
        const QString roomy = disk.folder() + QStringLiteral("/label.txt");
        const QString full = disk.folder() + QStringLiteral("/older label.txt");
        const QByteArray older = "an older label\r\n";
        fk::test::WriteFile(full, older);

        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QWidget *list = s.selectTab(QStringLiteral("New Assignments"));
        QVERIFY(list);
        QVERIFY(s.pickRow(QStringLiteral("ID"), car.toLongLong()));
        const auto printTo = [&](const QString &file) {
            reg.writeValue(QStringLiteral("Ports"), QStringLiteral("LPT1"), file);
            reg.sync();
            onNextModal<TfrmLabelSelect>([](TfrmLabelSelect *dialog) {
                dialog->cmbID->setCurrentIndex(
                    dialog->cmbID->findText(QStringLiteral("LB31 File"), Qt::MatchStartsWith));
                dialog->btnOK->click();
            });
            QVERIFY(s.trigger(QStringLiteral("actPrintLabel")));
            QVERIFY(s.returnToList(list));
        };
        {
            BoxScript boxes;
            printTo(roomy);
            QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.seen()));
        }
        QFile written(roomy);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), label);

        QVERIFY2(disk.fill(), qPrintable(disk.error()));
        BoxScript boxes;
        printTo(full);
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Cannot write the label to \"%1\": No "
                                                         "space left on device")
                                              .arg(full)});
        QFile kept(full);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), older);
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
