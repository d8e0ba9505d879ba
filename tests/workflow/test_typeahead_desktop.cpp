// Keys typed ahead on a desktop with a window manager (an X display of its own with openbox,
// tests/harness/with-window-manager), as a fast typist types them: F4 and a control number,
// typed before the window manager has given the prompt the keyboard, find that car. The keys
// are real key events of the X server (xdotool), at full speed and a little slower, with and
// without a refresh (F5) first (also one over a slow link, where the prompt opens while the
// refresh still reads), against the whole program and the fixture's appserver.

#include "harness/faultproxy.h"
#include "harness/programsession.h"

#include "frame/dlgmruprompt.h"
#include "frame/frmmain.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "workflow/frmcartabs.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using fk::test::ProgramSession;
using fk::test::TestUser;

class TestTypeaheadDesktop : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    QTemporaryDir m_home;
    TestUser m_user;
    std::unique_ptr<fk::test::FaultProxy> m_proxy;
    std::unique_ptr<ProgramSession> m_session;

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb") ||
            qgetenv("FK_QPA_PLATFORM") != QByteArrayLiteral("xcb"))
            QSKIP("needs an X display with a window manager: run it through ctest "
                  "(tests/harness/with-window-manager)");
        QVERIFY(m_home.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user =
            ProgramSession::CreateUser(*m_h, QStringLiteral("NWST"), QStringLiteral("typeahead"),
                                       QStringLiteral("Typed-Ahead-Keys-4"));
        QVERIFY(m_user.id > 0);
        const QString net =
            m_h->query(QStringLiteral("select id from mossbridge.nw_network where code = 'NWST'"))
                .value(0)
                .value(0);
        // Active cars whose control numbers share no leading digits with a shorter one that
        // lost them: "8603" without its first digits is "603" or "3", no car of the list.
        m_h->exec(
            QStringLiteral(
                "insert into mossbridge.nw_assignment (origin_network_id, network_id, ctrl_num, "
                "claim_num, make, model, year, action_pending, pool_id, pickup_date) "
                "select $1, $1, 8600 + g, 'TYPEAHEAD-' || g, 'FORD', 'F-150', 2020, 1, "
                "(select min(id) from mossbridge.nw_pool where network_id = $1), now() "
                "from generate_series(1, 5) g"),
            {net});
    }

    void cleanupTestCase()
    {
        m_session.reset();
        m_proxy.reset();
        if (!m_h)
            return;
        m_h->exec(QStringLiteral(
            "delete from mossbridge.nw_assignment where claim_num like 'TYPEAHEAD-%'"));
        ProgramSession::DropUser(*m_h, m_user);
    }

    // The keys are typed into the main window with the Active list in front, its rows in.
    void aControlNumberTypedAfterF4ReachesThePrompt_data()
    {
        QTest::addColumn<bool>("refreshFirst");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("linkDelayMs");
        QTest::newRow("F4 at 12 ms a key") << false << 12 << 0;
        QTest::newRow("F4 at 30 ms a key") << false << 30 << 0;
        QTest::newRow("F5, F4 at 12 ms a key") << true << 12 << 0;
        QTest::newRow("F5, F4 at 30 ms a key") << true << 30 << 0;
        // The prompt opens while the refresh still reads; the search waits for the rows.
        QTest::newRow("F5 over a slow link, F4 at 12 ms a key") << true << 12 << 300;
    }
    void aControlNumberTypedAfterF4ReachesThePrompt()
    {
        QFETCH(bool, refreshFirst);
        QFETCH(int, delayMs);
        QFETCH(int, linkDelayMs);
        // One run of the program for every row, through a proxy that slows the link down
        // where a row asks for it: each row starts from the whole list.
        if (!m_session) {
            m_proxy = std::make_unique<fk::test::FaultProxy>(m_h->port());
            QVERIFY(m_proxy->start());
            m_session = std::make_unique<ProgramSession>(*m_h);
            m_session->setServerPort(m_proxy->port());
            QVERIFY(m_session->login(m_user));
        }
        m_proxy->setDelay(0);
        TfrmMain *main = m_session->main();
        auto *active = qobject_cast<TfrmActive *>(m_session->selectTab(QStringLiteral("Active")));
        QVERIFY(active);
        active->ClearKeyFilter();
        QTRY_VERIFY(!active->adsMaster->isBusy() && active->adsMaster->recordCount() > 1);
        active->gridMain->setFocus();
        main->activateWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), main->windowHandle());

        // Whatever box comes up is noted and closed ("NOT a Number"), and so is a prompt
        // still open once the keys are all typed, with what reached it.
        QStringList boxes;
        QString prompted = QStringLiteral("(closed)");
        QElapsedTimer typed;
        QTimer closer;
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, this, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                boxes << box->text();
                box->reject();
            } else if (auto *prompt = qobject_cast<TdlgMRUPrompt *>(modal);
                       prompt && typed.isValid() && typed.elapsed() > 3000) {
                prompted = u'"' + prompt->cboLookup->currentText() + u'"';
                prompt->reject();
            }
        });
        closer.start();

        QStringList keys;
        if (refreshFirst)
            keys << QStringLiteral("F5");
        keys << QStringLiteral("F4") << QStringLiteral("8") << QStringLiteral("6")
             << QStringLiteral("0") << QStringLiteral("3") << QStringLiteral("Return");
        m_proxy->setDelay(linkDelayMs);
        QProcess typist;
        connect(&typist, &QProcess::finished, this, [&] { typed.start(); });
        typist.start(QStringLiteral("xdotool"),
                     QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                 QString::number(delayMs)} +
                         keys);
        QVERIFY(typist.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(typed.isValid(), 10000);
        QCOMPARE(typist.exitCode(), 0);

        // The search is in, a box came, or the prompt was closed with what reached it.
        (void)QTest::qWaitFor(
            [&] {
                return !active->adsMaster->isBusy() &&
                       (active->lblFilter->text() != QStringLiteral("None") || !boxes.isEmpty() ||
                        prompted != QStringLiteral("(closed)"));
            },
            8000);
        const QString seen = QStringLiteral("filter \"%1\", boxes [%2], prompt %3")
                                 .arg(active->lblFilter->text(), boxes.join(u'|'), prompted);
        QVERIFY2(boxes.isEmpty() && active->lblFilter->text() == QStringLiteral("CTRL_NUM = 8603"),
                 qPrintable(seen));
        QTRY_COMPARE(active->adsMaster->recordCount(), 1);
        QCOMPARE(active->adsMaster->fieldByName(u"CTRL_NUM").asString(), QStringLiteral("8603"));
    }
};

QTEST_MAIN(TestTypeaheadDesktop)
#include "test_typeahead_desktop.moc"
