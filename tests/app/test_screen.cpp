// The program on a desktop of 1600×1000 pixels, logged in against the real application server
// as a user meets it: the list in front takes the keys at once after the login, and the car
// editor opened from it fits the screen with OK and Cancel in view.

#include "harness/programsession.h"

#include "app/program.h"
#include "frame/frmmain.h"
#include "frame/frmmdichilddata.h"
#include "frame/ucl/unit.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/frmeditcar.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QKeySequence>
#include <QTest>

using fk::test::onNextModal;
using fk::test::ProgramSession;
using fk::test::TestUser;

class TestScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    QTemporaryDir m_home;
    TestUser m_user;
    qint64 m_car = 0;

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }

    // The widget's rectangle on the desktop.
    static QRect onDesktop(const QWidget *w)
    {
        return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1600, 1000));
        QVERIFY(m_home.isValid());
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user = ProgramSession::CreateUser(*m_h, QStringLiteral("TARN"), QStringLiteral("screen"),
                                            QStringLiteral("Small-Screen-7"));
        QVERIFY(m_user.id > 0);
        // A car waiting in New Assignments, the first tab's list.
        const QString network =
            value(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"));
        m_car = value(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                                     "network_id, ctrl_num, claim_num, make, model, year, "
                                     "action_pending) values ($1, $1, 0, 'SCREEN-1', 'MAZDA', "
                                     "'MX-5', 2018, 1) returning id"),
                      {network})
                    .toLongLong();
        QVERIFY(m_car > 0);
    }

    void cleanupTestCase()
    {
        if (m_h) {
            m_h->exec(QStringLiteral(
                "delete from mossbridge.nw_assignment where claim_num like 'SCREEN-%'"));
            ProgramSession::DropUser(*m_h, m_user);
        }
        ucl::UnitShutdown();
    }

    // Straight after the login the main window is the active one and the grid of the list
    // in front has the focus and a current row: F2 and Enter open that car at once.
    void theListInFrontTakesTheKeysAfterLogin()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.loginLeavingWindowsAlone(m_user));
        QTRY_COMPARE(QApplication::activeWindow(), s.main());
        TfrmMDIChildData *list = s.activeList();
        QVERIFY(list);
        QTRY_COMPARE(QApplication::focusWidget(), list->gridMain);
        const QModelIndex current = list->gridMain->currentIndex();
        QVERIFY(current.isValid());
        QCOMPARE(current.row(), list->adsMaster->currentRow());
        // The current cell is one the user sees: the arrow keys move along the shown columns
        // (from a hidden one, Down scrolled the grid to its last column).
        QHeaderView *header = list->gridMain->horizontalHeader();
        int first = 0;
        while (header->isSectionHidden(header->logicalIndex(first)))
            ++first;
        QCOMPARE(current.column(), header->logicalIndex(first));

        const QVariant car = list->adsMaster->fieldByName(u"ID").value();
        for (const Qt::Key key : {Qt::Key_F2, Qt::Key_Return}) {
            QVariant opened;
            onNextModal<TfrmEditCar>([&opened](TfrmEditCar *editor) {
                opened = editor->Key;
                editor->btnCancel->click();
            });
            QTest::keyClick(QApplication::focusWidget(), key);
            QTRY_VERIFY2(opened.isValid(), qPrintable(QKeySequence(key).toString()));
            QCOMPARE(opened, car);
            // Back from the editor (the window manager hands the activation back; the
            // offscreen platform leaves that to the test) the keys still reach the list.
            QApplication::setActiveWindow(s.main());
            QTRY_COMPARE(QApplication::focusWidget(), list->gridMain);
        }
    }

    // The car editor's form is higher than this screen: its pages scroll, and its frame with
    // OK and Cancel lies inside the screen's free area.
    void theCarEditorFitsTheScreen()
    {
        ProgramSession s(*m_h);
        QVERIFY(s.login(m_user));
        QVERIFY(s.pickRow(QStringLiteral("ID"), m_car));
        QRect room, frame, ok, cancel;
        QSize size;
        onNextModal<TfrmEditCar>([&](TfrmEditCar *editor) {
            room = editor->screen()->availableGeometry();
            frame = editor->frameGeometry();
            size = editor->size();
            ok = editor->btnOk->isVisible() ? onDesktop(editor->btnOk) : QRect();
            cancel = editor->btnCancel->isVisible() ? onDesktop(editor->btnCancel) : QRect();
            editor->btnCancel->click();
        });
        s.activeGrid()->setFocus();
        QTest::keyClick(s.activeGrid(), Qt::Key_F2);
        QTRY_VERIFY(frame.isValid());
        const auto text = [](const QRect &r) {
            return QStringLiteral("%1,%2 %3x%4")
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height());
        };
        QVERIFY2(room.contains(frame),
                 qPrintable(text(frame) + QStringLiteral(" in ") + text(room)));
        QVERIFY2(frame.contains(ok) && !ok.isEmpty(), qPrintable(text(ok)));
        QVERIFY2(frame.contains(cancel) && !cancel.isEmpty(), qPrintable(text(cancel)));
        // Fitting never makes the form smaller than it needs to be on this screen.
        QVERIFY2(size.width() >= 900 && size.height() >= 720, qPrintable(text(QRect({}, size))));
    }
};

int main(int argc, char **argv)
{
    // The offscreen desktop of the size the program must fit.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QByteArray(FK_SCREEN_CONFIG));
    QApplication app(argc, argv);
    TestScreen test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_screen.moc"
