// The whole program while the database, appserver or the link fail under it: the database
// restarted or down under an open editor, a reconnect the server refuses, a list read cut in
// the middle, a stalled server, and row writes whose answers are lost after the commit. The
// user's work is kept and saved once; the program ends in none of these.

#include "harness/faultproxy.h"
#include "harness/programsession.h"

#include "app/program.h"
#include "frame/connectiondialogs.h"
#include "frame/dlgmruprompt.h"
#include "frame/dmmain.h"
#include "frame/frmeditbase.h"
#include "frame/frmmain.h"
#include "frame/frmmdichilddata.h"
#include "frame/loginhandler.h"
#include "frame/mainwindowtexts.h"
#include "frame/ucl/files.h"
#include "frame/ucl/unit.h"
#include "platform/data/dbgrid.h"
#include "platform/data/navigator.h"
#include "platform/net/dataset.h"
#include "platform/settings/inifile.h"
#include "workflow/frmeditcar.h"
#include "workflow/frmeditcharges.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <optional>
#include <utility>

using fk::test::FaultProxy;
using fk::test::MessageBoxScript;
using fk::test::onNextModal;
using fk::test::ProgramSession;
using fk::test::TestUser;

namespace {

// libpq's words, which never reach the user.
const char *const kLibpqWords[] = {"server closed the connection", "terminating connection",
                                   "connection to server", "could not connect"};

bool speaksLibpq(const QString &text)
{
    for (const char *word : kLibpqWords)
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

// Types text into the car editor's claimant box, as the user would.
void typeClaimant(TfrmEditCar *editor, const QString &text)
{
    auto *edit = editor->findChild<QLineEdit *>(QStringLiteral("edtClaimant"));
    QVERIFY(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// The link stalls once the editor's first post is on its way (after the editor's own checks).
void stallAtFirstPost(TfrmEditCar *editor, FaultProxy &proxy)
{
    auto armed = std::make_shared<bool>(true);
    editor->adsMaster->onBeforePost = [&proxy, armed](net::Dataset &) {
        if (std::exchange(*armed, false))
            proxy.stall();
    };
}

QString claimantShown(TfrmEditCar *editor)
{
    auto *edit = editor->findChild<QLineEdit *>(QStringLiteral("edtClaimant"));
    return edit ? edit->text() : QString();
}

} // namespace

class TestOutage : public QObject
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

    // A car of the test's network waiting in New Assignments, valid for the editor's OK.
    qint64 insertCar(const QString &claim)
    {
        return value(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                                    "network_id, ctrl_num, claim_num, make, model, year, "
                                    "action_pending, adjuster_id, filing_id, disposition_id) "
                                    "select $1, $1, 0, $2, 'MAZDA', 'MX-5', 2018, 1, "
                                    "r.child_orgbox_id, r.parent_orgbox_id, 1 from "
                                    "mossbridge.nw_orgbox_relationship r join mossbridge.nw_orgbox c "
                                    "on c.id = r.child_orgbox_id where c.type = 3 and c.network_id = $1 "
                                    "order by r.child_orgbox_id limit 1 returning id"),
                     {QString::number(m_network), claim})
            .toLongLong();
    }

    // Enough cars in the list that reading it takes a few hundred kilobytes.
    void insertManyCars()
    {
        if (value(QStringLiteral("select count(*) from mossbridge.nw_assignment where claim_num like "
                                 "'OUTAGE-LIST-%'"))
                .toInt() == 0)
            m_h->exec(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, network_id, "
                                     "ctrl_num, claim_num, make, model, year, action_pending, disposition_id) "
                                     "select $1, $1, 0, 'OUTAGE-LIST-' || g, 'MAZDA', 'MX-5', 2018, 1, 1 "
                                     "from generate_series(1, 3000) g"),
                      {QString::number(m_network)});
    }

    QString claimantOf(qint64 car) const
    {
        return value(QStringLiteral("select claimant from mossbridge.nw_assignment where id = $1"),
                     {QString::number(car)});
    }

    // Change-log rows of the car's updates that set the claimant.
    int claimantWrites(qint64 car) const
    {
        return value(QStringLiteral("select count(*) from mossbridge.nw_translog where fk_type = "
                                    "'NW_ASSIGNMENT' and fk_id = $1 and edittype = 'UPD' and "
                                    "new_values ?| array['CLAIMANT', 'claimant']"),
                     {QString::number(car)})
            .toInt();
    }

    void setPassword(const QString &password)
    {
        m_h->query(QStringLiteral("select mossbridge.set_password($1, $2)"),
                   {QString::number(m_user.id), password});
    }

    // The program logged in through the proxy (started here), on the car's row when given.
    bool loginThrough(ProgramSession &s, FaultProxy &proxy, qint64 car = 0)
    {
        if (!proxy.start())
            return false;
        s.setServerPort(proxy.port());
        return s.login(m_user) && (car == 0 || s.pickRow(QStringLiteral("ID"), car));
    }

    // The seconds a request may wait for its answer, in the program's INI file.
    static void setRequestTimeout(int seconds)
    {
        // Before the first login the program's settings folder may not be there yet.
        QDir().mkpath(QFileInfo(ucl::ProgramIniFile()).absolutePath());
        settings::IniFile ini(ucl::ProgramIniFile());
        if (seconds > 0)
            ini.WriteInteger(QStringLiteral("Connection"), QStringLiteral("RequestTimeout"), seconds);
        else
            ini.DeleteKey(QStringLiteral("Connection"), QStringLiteral("RequestTimeout"));
        ini.UpdateFile();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user = ProgramSession::CreateUser(*m_h, QStringLiteral("TARN"), QStringLiteral("outage"),
                                            QStringLiteral("Outage-Test-7"));
        QVERIFY(m_user.id > 0);
        m_network =
            value(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"))
                .toLongLong();
    }

    void cleanupTestCase()
    {
        if (m_h) {
            // Whatever a failed test left stopped runs again for the tests after this one.
            m_h->startDatabase();
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like "
                                     "'OUTAGE-%'"));
            ProgramSession::DropUser(*m_h, m_user);
        }
        setRequestTimeout(0);
        ucl::UnitShutdown();
    }

    // The database goes down under an open editor and comes back: OK waits behind the
    // reconnect dialog, which says why in the program's words, and saves once afterwards.
    void theDatabaseDownUnderAnOpenEditor()
    {
        const qint64 car = insertCar(QStringLiteral("OUTAGE-DB-1"));
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QVERIFY(s.pickRow(QStringLiteral("ID"), car));
        MessageBoxScript boxes;
        const QString typed = QStringLiteral("Kept Through The Outage");
        QString status;
        QString shownInEditor;
        bool editorStayed = false;
        bool dialogOverEditor = false;
        bool closedAfterOk = false;
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            typeClaimant(editor, typed);
            m_h->stopDatabase();
            onNextModal<TfrmReconnect>(
                [&](TfrmReconnect *dialog) {
                    // It says why once the attempt that led to it has failed.
                    QTRY_VERIFY_WITH_TIMEOUT(!dialog->lblStatus[0]->text().isEmpty(), 10000);
                    status = dialog->lblStatus[0]->text();
                    editorStayed = editor->isVisible();
                    shownInEditor = claimantShown(editor);
                    dialogOverEditor = dialog->parentWidget() == editor;
                    m_h->startDatabase();
                    dialog->btnReconnect->click();
                },
                60000);
            editor->btnOk->click();
            closedAfterOk = !editor->isVisible();
        });
        QVERIFY(s.trigger(QStringLiteral("actEdit")));
        QVERIFY2(status.contains(QLatin1String("cannot reach its database")), qPrintable(status));
        QVERIFY(editorStayed);
        QCOMPARE(shownInEditor, typed);
        QVERIFY(dialogOverEditor);
        QVERIFY(closedAfterOk);
        QCOMPARE(claimantOf(car), typed);
        QCOMPARE(claimantWrites(car), 1);
        QVERIFY2(!speaksLibpq(boxes.seen()), qPrintable(boxes.seen()));
        QVERIFY(s.main()->isVisible());
        QCOMPARE(s.program()->run().loginHandler()->lastOutcome(),
                 TLoginHandler::Outcome::Reconnected);
    }

    // A restart while the program is idle is not noticed: the next read goes through without
    // a message or the reconnect dialog, and the first login after a restart succeeds.
    void aDatabaseRestartWhileIdleIsNotNoticed()
    {
        {
            ProgramSession s(*m_h);
            QVERIFY(s.login(m_user));
            TfrmMDIChildData *list = s.activeList();
            const int rows = list->adsMaster->recordCount();
            MessageBoxScript boxes;
            bool reconnectShown = false;
            onNextModal<TfrmReconnect>([&](TfrmReconnect *dialog) {
                reconnectShown = true;
                dialog->done(mrOk);
            });
            m_h->restartDatabase();
            QVERIFY(s.trigger(QStringLiteral("actRefreshData")));
            QCOMPARE(list->adsMaster->recordCount(), rows);
            QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.seen()));
            QTest::qWait(300);
            QVERIFY(!reconnectShown);
            fk::test::CancelModalScripts();
        }
        m_h->restartDatabase();
        ProgramSession again(*m_h);
        QVERIFY(again.login(m_user));
    }

    // The server refuses the login of a reconnect (the password was changed meanwhile): the
    // user is told why and tries again once it is put right; the open editor keeps its values
    // and saves once.
    void aRefusedReconnectSaysWhyAndTheUserTriesAgain()
    {
        const qint64 car = insertCar(QStringLiteral("OUTAGE-REFUSED-1"));
        FaultProxy proxy(m_h->port());
        ProgramSession s(*m_h);
        QVERIFY(loginThrough(s, proxy, car));
        const QString typed = QStringLiteral("Kept Through A Refusal");
        QString refusal;
        QString shownInEditor;
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            typeClaimant(editor, typed);
            setPassword(QStringLiteral("Changed-Elsewhere-9"));
            onNextModal<QMessageBox>(
                [&](QMessageBox *box) {
                    refusal = box->text();
                    shownInEditor = claimantShown(editor);
                    setPassword(m_user.password);
                    box->findChild<QPushButton *>(QStringLiteral("btnTryAgain"))->click();
                },
                60000);
            proxy.cutAll();
            editor->btnOk->click();
        });
        QVERIFY(s.trigger(QStringLiteral("actEdit")));
        QVERIFY2(refusal.startsWith(QLatin1String("The server refused the login: ")), qPrintable(refusal));
        QVERIFY(refusal.size() > QStringLiteral("The server refused the login: ").size());
        QCOMPARE(shownInEditor, typed);
        QCOMPARE(claimantOf(car), typed);
        QCOMPARE(claimantWrites(car), 1);
        QVERIFY(s.main()->isVisible());
    }

    // A list read broken off in the middle (the link cut, or appserver killed and started
    // again) runs again once the program has reconnected: the list has its columns and
    // rows, and the count in the status bar is the one of the rows shown.
    void anInterruptedListReadRunsAgain_data()
    {
        QTest::addColumn<bool>("killServer");
        QTest::newRow("link cut") << false;
        QTest::newRow("appserver killed") << true;
    }

    void anInterruptedListReadRunsAgain()
    {
        QFETCH(bool, killServer);
        insertManyCars();
        FaultProxy proxy(m_h->port());
        ProgramSession s(*m_h);
        QVERIFY(loginThrough(s, proxy));
        TfrmMDIChildData *list = s.activeList();
        const int rows = list->adsMaster->recordCount();
        QVERIFY(rows > 3000);
        MessageBoxScript boxes;
        const int cutsBefore = proxy.cuts();
        QTimer kill;
        bool killed = false;
        if (killServer) {
            // Part of the answer has reached the program when appserver dies; what the proxy
            // still holds dies with it. appserver is back before the program reconnects.
            proxy.stallAfterBytes(150 * 1024);
            kill.setInterval(5);
            connect(&kill, &QTimer::timeout, this, [&] {
                if (!proxy.stalled())
                    return;
                kill.stop();
                m_h->stopAppserver(/*kill=*/true);
                m_h->startAppserver();
                QTRY_COMPARE_WITH_TIMEOUT(proxy.links(), 0, 30000);
                proxy.resume();
                killed = true;
            });
            kill.start();
        } else {
            proxy.cutAfterBytes(150 * 1024);
        }
        QVERIFY(s.trigger(QStringLiteral("actRefreshData")));
        if (killServer)
            QVERIFY(killed);
        else
            QCOMPARE(proxy.cuts(), cutsBefore + 1);
        QVERIFY(list->adsMaster->isActive());
        QCOMPARE(list->adsMaster->recordCount(), rows);
        QVERIFY(list->gridMain->model()->columnCount() > 0);
        QCOMPARE(s.main()->stbPanels[2]->text(),
                 mainwindow::RecordCountText(rows, -1, list->RecordCountLabel()));
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.seen()));
        QVERIFY(list->actRefreshData->isEnabled());
    }

    // The link is lost in the middle of a list read and the server cannot be reached again:
    // the user closes the program from the reconnect window. The list window goes while its
    // refresh is still under way; the program ends without touching it afterwards.
    void closingTheProgramWhileAListReadWaitsForTheServer()
    {
        insertManyCars();
        FaultProxy proxy(m_h->port());
        ProgramSession s(*m_h);
        QVERIFY(loginThrough(s, proxy));
        QPointer<TfrmMDIChildData> list = s.activeList();
        QVERIFY(list->adsMaster->recordCount() > 3000);
        proxy.stallAfterBytes(150 * 1024);
        QTimer cut;
        cut.setInterval(5);
        connect(&cut, &QTimer::timeout, this, [&] {
            if (!proxy.stalled())
                return;
            cut.stop();
            proxy.stop();
        });
        cut.start();
        bool asked = false;
        onNextModal<TfrmReconnect>(
            [&](TfrmReconnect *dialog) {
                asked = true;
                dialog->reject();
            },
            60000);
        MessageBoxScript boxes;
        s.trigger(QStringLiteral("actRefreshData"));
        QVERIFY(asked);
        QTRY_VERIFY(!s.main()->isVisible());
        QTRY_VERIFY(list.isNull());
        // The refresh the user gave up by closing the program is not reported as a failure.
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.seen()));
    }

    // F4 while the list is still reading: the prompt comes with its box in focus and the
    // search runs once the rows are in, with no message on the way.
    void aSearchAskedDuringAReadWaitsForTheRows()
    {
        insertManyCars();
        const qint64 car = insertCar(QStringLiteral("OUTAGE-F4-1"));
        m_h->exec(QStringLiteral("update mossbridge.nw_assignment set ctrl_num = 97531 where id = $1"),
                  {QString::number(car)});
        FaultProxy proxy(m_h->port());
        ProgramSession s(*m_h);
        QVERIFY(loginThrough(s, proxy));
        TfrmMDIChildData *list = s.activeList();
        QVERIFY(list->adsMaster->recordCount() > 3000);
        MessageBoxScript boxes;
        // The read stalls part-way; F4 is pressed then, and the digits typed into the prompt.
        proxy.stallAfterBytes(150 * 1024);
        QTimer press;
        press.setInterval(5);
        bool busyAtF4 = false;
        QString typedInto; // where the prompt put the keyboard
        connect(&press, &QTimer::timeout, this, [&] {
            if (!proxy.stalled())
                return;
            press.stop();
            busyAtF4 = list->adsMaster->isBusy();
            onNextModal<TdlgMRUPrompt>([&](TdlgMRUPrompt *prompt) {
                // The box the dialog gives the keyboard as it becomes the active window.
                for (QWidget *w = prompt->focusWidget(); w && typedInto.isEmpty();
                     w = w->parentWidget())
                    typedInto = w->objectName();
                QTest::keyClicks(prompt->cboLookup, QStringLiteral("97531"));
                QTest::keyClick(prompt->cboLookup, Qt::Key_Return);
            });
            QTest::keyClick(list->gridMain, Qt::Key_F4);
            proxy.resume();
        });
        press.start();
        QVERIFY(s.trigger(QStringLiteral("actRefreshData")));
        QVERIFY(busyAtF4);
        QCOMPARE(typedInto, QStringLiteral("cboLookup"));
        QTRY_VERIFY(!list->adsMaster->isBusy());
        QTRY_COMPARE(list->adsMaster->recordCount(), 1);
        QCOMPARE(list->adsMaster->fieldByName(u"ID").asInteger(), car);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.seen()));
    }

    // The server stalls: after about a second the program shows the wait cursor and says it
    // waits; past the request time-out the editor says so and keeps what was typed, and OK
    // again (the late answer dropped) writes the change once.
    void aStalledServerShowsTheWaitAndEndsAtTheLimit()
    {
        setRequestTimeout(4);
        const qint64 car = insertCar(QStringLiteral("OUTAGE-STALL-1"));
        FaultProxy proxy(m_h->port());
        ProgramSession s(*m_h);
        QVERIFY(loginThrough(s, proxy, car));
        const QString typed = QStringLiteral("Kept Through A Stall");
        Qt::CursorShape cursor = Qt::ArrowCursor;
        QString waitText;
        QString timeout;
        QString keptAfterTimeout;
        bool openAfterTimeout = false;
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            typeClaimant(editor, typed);
            // The server stalls with the write on its way.
            stallAtFirstPost(editor, proxy);
            QTimer::singleShot(2000, editor, [&] {
                if (const QCursor *c = QApplication::overrideCursor())
                    cursor = c->shape();
                waitText = s.main()->stbPanels[0]->text();
            });
            fk::test::answerNextMessageBox(QMessageBox::Ok, &timeout);
            editor->btnOk->click();
            openAfterTimeout = editor->isVisible();
            keptAfterTimeout = claimantShown(editor);
            // The held write reaches the server now and is committed; its answer comes too
            // late and is dropped. OK again sends it under the same id: written once.
            proxy.resume();
            QTRY_COMPARE_WITH_TIMEOUT(claimantOf(car), typed, 10000);
            editor->btnOk->click();
            editor->adsMaster->onBeforePost = nullptr;
        });
        QVERIFY(s.trigger(QStringLiteral("actEdit")));
        setRequestTimeout(0);
        QCOMPARE(cursor, Qt::WaitCursor);
        QCOMPARE(waitText, QStringLiteral("Waiting for the server\u2026"));
        QVERIFY2(timeout.contains(QLatin1String("did not answer within 4 seconds")), qPrintable(timeout));
        QVERIFY2(timeout.contains(QLatin1String("What you entered is kept")), qPrintable(timeout));
        QVERIFY(openAfterTimeout);
        QCOMPARE(keptAfterTimeout, typed);
        QCOMPARE(claimantOf(car), typed);
        QCOMPARE(claimantWrites(car), 1);
        QVERIFY(s.main()->stbPanels[0]->text() != QStringLiteral("Waiting for the server\u2026"));
        QVERIFY(!QApplication::overrideCursor());
    }

    // Cancel (the button or Esc) while OK waits for the server. While its checks wait (the
    // car editor asks the server how often the VIN is there), nothing was sent: the cancel
    // goes through once they are answered, without the question about the car's VIN that
    // another car has, and nothing is stored. While its post is held on
    // its way, the post cannot be taken back: the editor stays until the server answers and
    // then says that the changes were saved, which they are, once.
    void cancelWhileOkWaitsForTheServer_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::addColumn<bool>("duringPost");
        QTest::newRow("Cancel during the checks") << false << false;
        QTest::newRow("Esc during the checks") << true << false;
        QTest::newRow("Cancel during the post") << false << true;
        QTest::newRow("Esc during the post") << true << true;
    }
    void cancelWhileOkWaitsForTheServer()
    {
        QFETCH(bool, escape);
        QFETCH(bool, duringPost);
        const qint64 car =
            insertCar(QStringLiteral("OUTAGE-CANCEL-%1%2").arg(int(escape)).arg(int(duringPost)));
        const QString before = claimantOf(car);
        // The VIN of another car, typed in the editor: only a VIN the editing brought is
        // counted by the server.
        const QString twinVin = QStringLiteral("OUTAGECANCEL%1").arg(int(escape));
        if (!duringPost) {
            const qint64 twin = insertCar(QStringLiteral("OUTAGE-CANCEL-TWIN-%1").arg(int(escape)));
            m_h->exec(QStringLiteral("update mossbridge.nw_assignment set vin = $1 where id = $2"),
                      {twinVin, QString::number(twin)});
        }
        FaultProxy proxy(m_h->port());
        ProgramSession s(*m_h);
        QVERIFY(loginThrough(s, proxy, car));
        const QString typed = QStringLiteral("Typed Before Cancel");
        bool stayedAfterCancel = false;
        bool closedAfterAnswer = false;
        QString said;
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            typeClaimant(editor, typed);
            if (duringPost) {
                stallAtFirstPost(editor, proxy);
            } else {
                editor->edtVin->setFocus();
                editor->edtVin->selectAll();
                QTest::keyClicks(editor->edtVin, twinVin);
                proxy.stall();
            }
            // The user gives up while OK waits; then the link comes back.
            QTimer::singleShot(1500, editor, [&, editor] {
                if (escape)
                    QTest::keyClick(editor, Qt::Key_Escape);
                else
                    editor->btnCancel->click();
                stayedAfterCancel = editor->isVisible();
                if (duringPost)
                    fk::test::answerNextMessageBox(QMessageBox::Ok, &said);
                proxy.resume();
            });
            // Without a post there is nothing to say.
            std::optional<MessageBoxScript> boxes;
            if (!duringPost)
                boxes.emplace();
            editor->btnOk->click();
            QTRY_VERIFY_WITH_TIMEOUT(!editor->isVisible(), 20000);
            closedAfterAnswer = true;
            if (boxes)
                said = boxes->seen();
            editor->adsMaster->onBeforePost = nullptr;
        });
        QVERIFY(s.trigger(QStringLiteral("actEdit")));
        QVERIFY(stayedAfterCancel);
        QVERIFY(closedAfterAnswer);
        if (!duringPost) {
            QCOMPARE(said, QString());
            QCOMPARE(claimantOf(car), before);
            QCOMPARE(claimantWrites(car), 0);
            return;
        }
        QCOMPARE(said, TfrmEditBase::SavedBeforeCancelText());
        QCOMPARE(claimantOf(car), typed);
        QCOMPARE(claimantWrites(car), 1);
    }

    // OK's post held on its way past the request time-out, for an edited and for a new car.
    // The program says nothing of the post before it knows what became of it: it asks the
    // server (the question waits behind the held post, or goes over the next connection when
    // the link is cut and the held post lost with it). Then the user presses Cancel or OK
    // again. In every row what the program said is what the database holds.
    void aPostPastTheTimeOutIsSaidAsItEnded_data()
    {
        QTest::addColumn<bool>("newCar");
        QTest::addColumn<bool>("cut");       // the link is cut with the post held: it never arrives
        QTest::addColumn<bool>("cancel");    // Cancel after the first box, else OK again
        QTest::addColumn<QString>("first");  // the first box, from its start
        QTest::addColumn<QString>("second"); // the box after Cancel or OK; empty: none
        QTest::addColumn<bool>("stored");    // the typed claimant is stored (once)
        const QString unknown = QStringLiteral("Whether the record was saved is not known yet: "
                                               "The server did not answer within 4 seconds.");
        const QString notSaved = QStringLiteral("The record was not saved: The server did not "
                                                "answer within 4 seconds.");
        const QString saved = TfrmEditBase::SavedBeforeCancelText();
        for (const bool newCar : {false, true}) {
            const QString car = newCar ? QStringLiteral("new car") : QStringLiteral("edited car");
            QTest::addRow("%s, held, Cancel", qPrintable(car))
                << newCar << false << true << unknown << saved << true;
            QTest::addRow("%s, held, OK again", qPrintable(car))
                << newCar << false << false << unknown << QString() << true;
            QTest::addRow("%s, cut, Cancel", qPrintable(car))
                << newCar << true << true << notSaved << QString() << false;
            QTest::addRow("%s, cut, OK again", qPrintable(car))
                << newCar << true << false << notSaved << QString() << true;
        }
    }
    void aPostPastTheTimeOutIsSaidAsItEnded()
    {
        QFETCH(bool, newCar);
        QFETCH(bool, cut);
        QFETCH(bool, cancel);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, stored);
        constexpr int kTimeout = 4;
        setRequestTimeout(kTimeout);
        qint64 car = 0;
        const auto cleanUp = qScopeGuard([&] {
            setRequestTimeout(0);
            if (newCar && car > 0)
                m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where id = $1"),
                          {QString::number(car)});
        });
        const qint64 listed =
            insertCar(QStringLiteral("OUTAGE-LOST-%1").arg(QTest::currentDataTag()));
        FaultProxy proxy(m_h->port());
        ProgramSession s(*m_h);
        QVERIFY(loginThrough(s, proxy, listed));
        const QString before = claimantOf(listed);
        const QString typed = QStringLiteral("Typed Past The Time-Out");
        QStringList said;
        bool openAfterFirst = false;
        QString keptAfterFirst;
        bool closed = false;
        const auto chooseFirst = [](QComboBox *combo) {
            QVERIFY(combo->count() > 0);
            combo->setCurrentIndex(0);
            emit combo->activated(0);
        };
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            car = editor->Key.toLongLong();
            if (newCar) {
                chooseFirst(editor->lcbAdjuster);
                chooseFirst(editor->lcbFilingEntity);
                chooseFirst(editor->lcbDisposition);
            }
            typeClaimant(editor, typed);
            stallAtFirstPost(editor, proxy);
            if (cut) {
                // The post has timed out; the question what became of it waits: the link goes,
                // and the held post with it.
                QTimer::singleShot((kTimeout + 1) * 1000 + 500, editor, [&proxy] {
                    proxy.cutAll();
                    proxy.resume();
                });
            }
            MessageBoxScript boxes;
            editor->btnOk->click();
            said = boxes.texts;
            openAfterFirst = editor->isVisible();
            keptAfterFirst = claimantShown(editor);
            // The held post reaches the server now and is committed; the answers to it and to
            // the question about it come too late and are dropped.
            proxy.resume();
            if (cancel)
                editor->btnCancel->click();
            else
                editor->btnOk->click();
            QTRY_VERIFY_WITH_TIMEOUT(!editor->isVisible(), 20000);
            closed = true;
            said = boxes.texts;
            editor->adsMaster->onBeforePost = nullptr;
        });
        QVERIFY(s.trigger(newCar ? QStringLiteral("actAdd") : QStringLiteral("actEdit")));
        QVERIFY(car > 0);
        QVERIFY(openAfterFirst);
        QCOMPARE(keptAfterFirst, typed);
        QVERIFY(closed);
        QVERIFY2(!said.isEmpty() && said.first().startsWith(first), qPrintable(said.join(u'|')));
        QCOMPARE(said.mid(1), second.isEmpty() ? QStringList() : QStringList{second});
        const bool exists = value(QStringLiteral("select count(*) from mossbridge.nw_assignment "
                                                 "where id = $1"),
                                  {QString::number(car)})
                                .toInt() == 1;
        // What was said is what is stored: the claimant typed, written once, or nothing (a new
        // car cancelled is gone).
        if (stored) {
            QCOMPARE(claimantOf(car), typed);
            QCOMPARE(claimantWrites(car), 1);
        } else if (newCar) {
            QVERIFY(!exists);
        } else {
            QCOMPARE(claimantOf(car), before);
            QCOMPARE(claimantWrites(car), 0);
        }
        // Nothing arrives later to change that.
        QTest::qWait(1000);
        QCOMPARE(claimantWrites(car), stored ? 1 : 0);
    }

    // Esc while the editor's record is held on its way gives the open up at once: no editor
    // comes up when the rows arrive later, and the next open reads it as always.
    void escGivesUpAStalledOpen()
    {
        const qint64 car = insertCar(QStringLiteral("OUTAGE-OPEN-ESC"));
        FaultProxy proxy(m_h->port());
        ProgramSession s(*m_h);
        QVERIFY(loginThrough(s, proxy, car));
        bool shown = false;
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            shown = true;
            editor->btnCancel->click();
        });
        bool resumed = false;
        QTimer::singleShot(1500, s.main(), [] {
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : QApplication::activeWindow(), Qt::Key_Escape);
        });
        QTimer::singleShot(5000, s.main(), [&] {
            proxy.resume();
            resumed = true;
        });
        proxy.stall();
        QElapsedTimer waited;
        waited.start();
        QVERIFY(s.trigger(QStringLiteral("actEdit")));
        const qint64 openFor = waited.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(resumed, 10000);
        QTest::qWait(1000);
        QVERIFY(!shown);
        QVERIFY2(openFor < 4000, qPrintable(QString::number(openFor)));

        QTRY_VERIFY(s.pickRow(QStringLiteral("ID"), car));
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            shown = editor->Key.toLongLong() == car;
            editor->btnCancel->click();
        });
        QVERIFY(s.trigger(QStringLiteral("actEdit")));
        QVERIFY(shown);
    }

    // The link is cut after the server committed a new car or a new charge, before its
    // answer arrived: the program reconnects, sends the write again, and there is one row.
    void newRowsCutAfterTheCommitAreWrittenOnce()
    {
        const qint64 car = insertCar(QStringLiteral("OUTAGE-CHARGE-1"));
        FaultProxy proxy(m_h->port());
        ProgramSession s(*m_h);
        QVERIFY(loginThrough(s, proxy));
        const QString cars = QStringLiteral("select count(*) from mossbridge.nw_assignment where network_id = $1");
        const int carsBefore = value(cars, {QString::number(m_network)}).toInt();

        // A new car is written when its editor opens.
        TfrmEditCar *carEditor = frmEditCar();
        QVERIFY(carEditor);
        auto armed = std::make_shared<bool>(true);
        carEditor->adsMaster->onBeforePost = [&proxy, armed](net::Dataset &) {
            if (std::exchange(*armed, false))
                proxy.cutAtNextAnswer();
        };
        int carsWhileOpen = -1;
        QVariant newCar;
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            carsWhileOpen = value(cars, {QString::number(m_network)}).toInt();
            newCar = editor->Key;
            editor->btnCancel->click();
        });
        const int cutsBefore = proxy.cuts();
        QVERIFY(s.trigger(QStringLiteral("itmAddFor%1").arg(m_network)));
        carEditor->adsMaster->onBeforePost = nullptr;
        QCOMPARE(proxy.cuts(), cutsBefore + 1);
        QCOMPARE(carsWhileOpen, carsBefore + 1);
        QVERIFY(newCar.isValid());
        // Cancel takes it away again, once.
        QCOMPARE(value(cars, {QString::number(m_network)}).toInt(), carsBefore);

        // A new charge is written when its row is posted.
        MessageBoxScript boxes;
        TfrmMDIChildData *list = s.selectTab(QStringLiteral("New Assignments"));
        QVERIFY(list);
        QVERIFY(s.pickRow(QStringLiteral("ID"), car));
        onNextModal<TfrmEditCharges>([&](TfrmEditCharges *charges) {
            auto before = charges->adsMaster->onBeforePost;
            charges->adsMaster->onBeforePost = [&proxy, before](net::Dataset &d) {
                if (before)
                    before(d);
                proxy.cutAtNextAnswer();
            };
            charges->dbNavigator->button(data::DBNavigator::Insert)->click();
            const int type = charges->txtChargeType->findText(QStringLiteral("Network Charges"));
            charges->txtChargeType->setCurrentIndex(type);
            emit charges->txtChargeType->activated(type);
            QTest::keyClicks(charges->txtChargeDesc->lineEdit(), QStringLiteral("Cut after commit"));
            charges->txtAmount->setFocus();
            charges->txtAmount->selectAll();
            QTest::keyClicks(charges->txtAmount, QStringLiteral("12.50"));
            charges->dbNavigator->button(data::DBNavigator::Post)->click();
            charges->adsMaster->onBeforePost = before;
            charges->btnOk->click();
        });
        const int chargeCuts = proxy.cuts();
        QTest::mouseClick(list->findChild<QToolButton *>(QStringLiteral("btnCharges")), Qt::LeftButton);
        QCOMPARE(proxy.cuts(), chargeCuts + 1);
        QCOMPARE(value(QStringLiteral("select count(*) from mossbridge.nw_assignment_charge where "
                                      "assignment_id = $1 and charge_text = 'Cut after commit'"),
                       {QString::number(car)}),
                 QStringLiteral("1"));
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.seen()));
    }
};

QTEST_MAIN(TestOutage)
#include "test_outage.moc"
