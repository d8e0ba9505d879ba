// The one-row edit dialog over the application server: open by key, edit and OK with the
// dialog's caption as the change reason, validation, Cancel, a new record with its server
// key, a refused post, and the removal of a cancelled new record.

#include "test_editbase_dialog.h"
#include "test_editbase_session.h"

#include "frame/frmeditdata.h"
#include "platform/net/dataset.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using fk::test::LoggedInSession;

using fk::test::runDialog;
using fk::test::TdlgTestComment;
using fk::test::type;

class TestEditBase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(s.login());
        car = s.newCar(QStringLiteral("EDIT-BASE-1"));
        QVERIFY(!car.isEmpty());
    }
    void init()
    {
        s.messages.messages.clear();
        s.messages.onMessage = nullptr;
        // The reason of the window that opens the dialog.
        s.dm->SendWhyString(QStringLiteral("Car List"));
    }

    void openByKeyEditAndOk();
    void validationShowsAllReasonsAtOnce();
    void cancelChangesNothing();
    void insertTakesTheServerKey();
    void cancelledNewRecordIsRemoved();
    void failedRemovalIsReported();
    void refusedPostKeepsDialogAndEdits();
    void anotherButtonPostsAndIsReported();
    void reasonHintWhileBothButtonsAreDown();
    void newRecordThatCannotBeReadBackFailsLoudly();

private:
    QString cmts(const QString &id) const
    {
        return s.harness
            .query(QStringLiteral("select cmts from mossbridge.nw_assignment_comment "
                                  "where id = $1"),
                   {id})
            .value(0)
            .value(0);
    }
    int rowCount(const QString &id) const
    {
        return s.harness
            .query(QStringLiteral("select count(*) from mossbridge.nw_assignment_comment "
                                  "where id = $1"),
                   {id})
            .value(0)
            .value(0)
            .toInt();
    }
    // Change reasons the log holds for one comment and kind, oldest first.
    QStringList reasons(const QString &id, const QString &kind) const
    {
        QStringList out;
        const auto rows = s.harness.query(
            QStringLiteral(
                "select coalesce(whystring, '') from mossbridge.nw_translog "
                "where fk_type = 'NW_ASSIGNMENT_COMMENT' and fk_id = $1 and edittype = $2 "
                "order by id"),
            {id, kind});
        for (const QStringList &r : rows)
            out << r.value(0);
        return out;
    }

    LoggedInSession s;
    QString car;
};

// Two records opened one after the other on one dialog object show that each Execute reloads by
// the key it is given rather than keeping the previous row.
void TestEditBase::openByKeyEditAndOk()
{
    // Two keys in a row on one dialog: each run shows its own record.
    const QString first = s.newComment(car, QStringLiteral("ann"), QStringLiteral("first text"));
    const QString second = s.newComment(car, QStringLiteral("bob"), QStringLiteral("second text"));
    // One dialog object serves both runs, so firstShows can later show that BeforeFirstShow ran
    // once and not once per Execute.
    TdlgTestComment dlg;
    for (const auto &[id, shown] : {std::pair{first, QStringLiteral("first text")},
                                    std::pair{second, QStringLiteral("second text")}}) {
        // Read before typing, so it holds what the dialog loaded for this key, not what the test
        // wrote.
        QString seen;
        // The comment id goes in as a number with isNew false, so the dialog opens an existing row
        // by its key.
        const int result = runDialog(dlg, id.toLongLong(), false, [&] {
            seen = dlg.edtCmts->text();
            // type selects and deletes the old text first, so the field ends up holding exactly
            // the new string.
            type(dlg.edtCmts, QStringLiteral("edited ") + shown);
            QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
        });
        QCOMPARE(seen, shown);
        QCOMPARE(result, int(TfrmEditBase::mrOk));
        QCOMPARE(cmts(id), QStringLiteral("edited ") + shown);
        // Exactly one UPD entry, and it carries the dialog's window title, not the "Car List"
        // reason that init sent.
        QCOMPARE(reasons(id, QStringLiteral("UPD")), QStringList{QStringLiteral("Test Comment")});
    }
    // The count is 1 after two Execute calls on the same object.
    QCOMPARE(dlg.firstShows, 1);
    // The list's reason is in force again once the dialog has closed.
    QCOMPARE(s.dm->LastWhyString, QStringLiteral("Car List"));
    // A fresh comment with no log entries of its own, so the one entry checked below can only come
    // from the update that follows.
    const QString later = s.newComment(car, QStringLiteral("x"), QStringLiteral("y"));
    // This update goes through the data module outside any dialog, so the log records whatever
    // reason is in force at this moment.
    s.dm->ExecuteSql(QStringLiteral("update nw_assignment_comment set cmts = 'z' where id = :id"),
                     {{QStringLiteral("id"), net::FieldType::Integer, later.toLongLong()}});
    QCOMPARE(reasons(later, QStringLiteral("UPD")), QStringList{QStringLiteral("Car List")});
}

// Both fields are emptied so that both checks in Validate fail on the first OK; the recorded
// messages then show whether the reasons arrive together.
void TestEditBase::validationShowsAllReasonsAtOnce()
{
    const QString id = s.newComment(car, QStringLiteral("carl"), QStringLiteral("kept"));
    TdlgTestComment dlg;
    // The widget only needs to exist and be shown so it can take the activation away from the
    // dialog.
    QWidget other; // stands for a message box taking and giving back the focus
    bool openAfterFailure = false;
    QString afterFailure;
    // The hook runs inside RecordingMessages::error, where a real message box would be on screen,
    // and moves activation away from the dialog and back to it.
    s.messages.onMessage = [&] {
        other.show();
        QApplication::setActiveWindow(&other);
        // Giving the activation back to the dialog is the step that must not make the dialog's
        // caption the reason kept for later restoring.
        QApplication::setActiveWindow(&dlg);
    };
    const int result = runDialog(dlg, id.toLongLong(), false, [&] {
        type(dlg.edtUser, QString());
        type(dlg.edtCmts, QString());
        // This first OK fails validation, so the dialog must stay open and the stored text must
        // stay "kept".
        QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
        openAfterFailure = dlg.isVisible();
        afterFailure = cmts(id);
        // Valid values are typed into both fields before the second OK, which then has to post and
        // close the dialog.
        type(dlg.edtUser, QStringLiteral("carl"));
        type(dlg.edtCmts, QStringLiteral("now valid"));
        QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
    });
    // Two reasons were added but only one message is recorded: AddReason collects them and they
    // are shown in a single message.
    QCOMPARE(s.messages.messages.size(), 1);
    QCOMPARE(s.messages.messages.first().text,
             QStringLiteral(
                 "Record Not Validated Because: \nUser name is required\nComment is required"));
    QVERIFY(openAfterFailure);
    QCOMPARE(afterFailure, QStringLiteral("kept"));
    QCOMPARE(result, int(TfrmEditBase::mrOk));
    QCOMPARE(cmts(id), QStringLiteral("now valid"));
    // The activation after the message did not make the dialog's caption the reason to restore.
    QCOMPARE(dlg.KeptWhyString, QStringLiteral("Car List"));
    QCOMPARE(s.dm->LastWhyString, QStringLiteral("Car List"));
}

void TestEditBase::cancelChangesNothing()
{
    const QString id = s.newComment(car, QStringLiteral("dora"), QStringLiteral("unchanged"));
    TdlgTestComment dlg;
    // The comment is typed and then thrown away by Cancel, so nothing may reach the server or the
    // log.
    const int result = runDialog(dlg, id.toLongLong(), false, [&] {
        type(dlg.edtCmts, QStringLiteral("thrown away"));
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    });
    QCOMPARE(result, int(TfrmEditBase::mrCancel));
    QCOMPARE(cmts(id), QStringLiteral("unchanged"));
    QVERIFY(reasons(id, QStringLiteral("UPD")).isEmpty());
    // After Cancel the dataset is back in Browse, so no edit is left pending on the dialog object.
    QCOMPARE(dlg.adsMaster->state(), net::Dataset::State::Browse);
}

// A new record is created on the server before the dialog shows; the key the dialog holds while
// open must be the one it still holds after OK.
void TestEditBase::insertTakesTheServerKey()
{
    TdlgTestComment dlg;
    // InitNewRecord reads CarId to fill ASSIGNMENT_ID, so it has to be set before Execute.
    dlg.CarId = car;
    QVariant keyWhileOpen;
    QString shown;
    int rowsWhileOpen = 0;
    // With an invalid key and isNew true the dialog makes a new record instead of opening one by
    // its key.
    const int result = runDialog(dlg, QVariant(), true, [&] {
        // Read while the dialog is open, so a valid key here shows the server gave the row its id
        // before the user had touched anything.
        keyWhileOpen = dlg.Key;
        shown = dlg.edtCmts->text();
        // Counted directly in the database while the dialog is open, so 1 means the row already
        // exists on the server.
        rowsWhileOpen = rowCount(dlg.Key.toString());
        type(dlg.edtCmts, QStringLiteral("new and edited"));
        QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
    });
    QCOMPARE(result, int(TfrmEditBase::mrOk));
    QVERIFY(keyWhileOpen.isValid() && keyWhileOpen.toLongLong() > 0);
    QCOMPARE(dlg.Key, keyWhileOpen);
    // "new comment" is the default InitNewRecord puts into CMTS, read back from the server row.
    QCOMPARE(shown, QStringLiteral("new comment"));
    QCOMPARE(rowsWhileOpen, 1);
    const QString id = dlg.Key.toString();
    QCOMPARE(cmts(id), QStringLiteral("new and edited"));
    // Exactly one INS entry, and it carries the dialog's caption as its reason.
    QCOMPARE(reasons(id, QStringLiteral("INS")), QStringList{QStringLiteral("Test Comment")});
}

// Cancelling a new record has to delete the row the server already made for it.
void TestEditBase::cancelledNewRecordIsRemoved()
{
    TdlgTestComment dlg;
    dlg.CarId = car;
    QString id;
    const int result = runDialog(dlg, QVariant(), true, [&] {
        // The id is taken while the dialog is open, because once Cancel deletes the row the test
        // could no longer find it.
        id = dlg.Key.toString();
        type(dlg.edtCmts, QStringLiteral("never kept"));
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    });
    QCOMPARE(result, int(TfrmEditBase::mrCancel));
    QVERIFY(!id.isEmpty());
    QCOMPARE(rowCount(id), 0);
    // No message means the removal went through without an error.
    QVERIFY(s.messages.messages.isEmpty());
}

void TestEditBase::failedRemovalIsReported()
{
    // The car moves to another network while the dialog is open: this session can no longer
    // delete its comment, and the user must hear that the row stayed.
    const QString movingCar = s.newCar(QStringLiteral("EDIT-BASE-MOVED"));
    TdlgTestComment dlg;
    dlg.CarId = movingCar;
    QString id;
    // The result code is not checked; the test only looks at what was left on the server and what
    // was reported.
    runDialog(dlg, QVariant(), true, [&] {
        id = dlg.Key.toString();
        // The harness changes the database directly while the dialog is open, so the row is still
        // on screen when this session loses the right to delete it.
        s.harness.exec(QStringLiteral("update mossbridge.nw_assignment set network_id = n.id, "
                                      "origin_network_id = n.id from mossbridge.nw_network n "
                                      "where n.code = 'MOSB' and nw_assignment.id = $1"),
                       {movingCar});
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    });
    // The comment row is still there after Cancel, because the delete was refused.
    QCOMPARE(rowCount(id), 1);
    QCOMPARE(s.messages.messages.size(), 1);
    QCOMPARE(s.messages.messages.first().kind, QStringLiteral("error"));
    // qPrintable puts the actual message into the failure output when the prefix does not match.
    QVERIFY2(s.messages.messages.first().text.startsWith(
                 QStringLiteral("The new record could not be removed: ")),
             qPrintable(s.messages.messages.first().text));
}

// A post refused by the server has to keep the dialog open with everything the user typed, and a
// corrected second OK has to go through.
void TestEditBase::refusedPostKeepsDialogAndEdits()
{
    const QString id = s.newComment(car, QStringLiteral("eve"), QStringLiteral("before"));
    TdlgTestComment dlg;
    const QString noCar = QStringLiteral("999999999"); // the server refuses a comment of no car
    bool openAfterRefusal = false;
    QString carAfterRefusal, cmtsAfterRefusal, storedAfterRefusal;
    // Starts as Inactive, so reading Edit afterwards shows the state really was captured after the
    // refusal.
    net::Dataset::State stateAfterRefusal = net::Dataset::State::Inactive;
    const int result = runDialog(dlg, id.toLongLong(), false, [&] {
        // edtCar is bound to ASSIGNMENT_ID, so the refused car number ends up in the record that
        // is posted.
        type(dlg.edtCar, noCar);
        type(dlg.edtCmts, QStringLiteral("after"));
        QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
        openAfterRefusal = dlg.isVisible();
        carAfterRefusal = dlg.edtCar->text();
        // Read from the dataset field rather than the line edit, so it shows the record itself
        // kept the change.
        cmtsAfterRefusal = dlg.adsMaster->fieldByName(u"CMTS").asString();
        stateAfterRefusal = dlg.adsMaster->state();
        storedAfterRefusal = cmts(id);
        // Putting back the real car makes the second OK valid on the server.
        type(dlg.edtCar, car);
        QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
    });
    QVERIFY(openAfterRefusal);
    QCOMPARE(carAfterRefusal, noCar);
    QCOMPARE(cmtsAfterRefusal, QStringLiteral("after"));
    // The dataset is still in Edit after the refusal, so the second OK posts the same pending
    // changes again.
    QCOMPARE(stateAfterRefusal, net::Dataset::State::Edit);
    QCOMPARE(storedAfterRefusal, QStringLiteral("before"));
    // One error for the single refusal; the later successful OK adds no message.
    QCOMPARE(s.messages.messages.size(), 1);
    QCOMPARE(s.messages.messages.first().kind, QStringLiteral("error"));
    QVERIFY(!s.messages.messages.first().text.isEmpty());
    QCOMPARE(result, int(TfrmEditBase::mrOk));
    QCOMPARE(cmts(id), QStringLiteral("after"));
}

// The extra button posts like OK but ends with mrAll and sets Another; the next run has to start
// with the flag cleared.
void TestEditBase::anotherButtonPostsAndIsReported()
{
    const QString id = s.newComment(car, QStringLiteral("fay"), QStringLiteral("one"));
    TdlgTestComment dlg;
    // The button is shown here so the test can click it.
    dlg.btnAnother->show();
    int result = runDialog(dlg, id.toLongLong(), false, [&] {
        type(dlg.edtCmts, QStringLiteral("two"));
        QTest::mouseClick(dlg.btnAnother, Qt::LeftButton);
    });
    QCOMPARE(result, int(TfrmEditBase::mrAll));
    QVERIFY(dlg.Another);
    QCOMPARE(cmts(id), QStringLiteral("two"));

    // The next run starts afresh.
    result = runDialog(dlg, id.toLongLong(), false,
                       [&] { QTest::mouseClick(dlg.btnCancel, Qt::LeftButton); });
    QCOMPARE(result, int(TfrmEditBase::mrCancel));
    QVERIFY(!dlg.Another);
}

// Holding the right button down while the left is already down shows the reason in force as the
// panel's tooltip, and releasing it brings back the panel's own hint.
void TestEditBase::reasonHintWhileBothButtonsAreDown()
{
    TdlgTestComment dlg;
    // The panel is given a hint of its own so the test can see it come back after the release.
    dlg.pnlClient->setToolTip(QStringLiteral("own hint"));
    // Shown without Execute, so no data is opened and the reason is still the "Car List" that init
    // sent.
    dlg.show();
    const QPointF at(5, 5);
    // A left press on its own does not count as both buttons down, so the tooltip has to stay as
    // it was.
    QMouseEvent left(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(dlg.pnlClient, &left);
    QCOMPARE(dlg.pnlClient->toolTip(), QStringLiteral("own hint"));
    // The right button goes down while buttons still reports the left as held, which is the
    // both-buttons case.
    QMouseEvent both(QEvent::MouseButtonPress, at, at, Qt::RightButton,
                     Qt::LeftButton | Qt::RightButton, {});
    QApplication::sendEvent(dlg.pnlClient, &both);
    QCOMPARE(dlg.pnlClient->toolTip(),
             QStringLiteral("WhyString of Log Changes Procedure: Car List..."));
    // Right released while the left is still reported as held, which has to restore the panel's
    // own hint.
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::RightButton, Qt::LeftButton, {});
    QApplication::sendEvent(dlg.pnlClient, &release);
    QCOMPARE(dlg.pnlClient->toolTip(), QStringLiteral("own hint"));
}

// A new record the dialog's statement cannot read back has to make Execute throw without showing
// the dialog, remove the row it made and restore the reason.
void TestEditBase::newRecordThatCannotBeReadBackFailsLoudly()
{
    // The dialog's statement does not find the row it has just created.
    const QString quietCar = s.newCar(QStringLiteral("EDIT-BASE-HIDDEN"));
    TdlgTestComment dlg;
    dlg.CarId = quietCar;
    // The extra condition leaves out any row whose text is still "new comment", the default
    // InitNewRecord writes, so the row just inserted cannot be read back.
    dlg.adsMaster->setSql(QStringLiteral("select id, assignment_id, username, cmts from "
                                         "nw_assignment_comment where id = :Key and cmts <> "
                                         "'new comment'"));
    bool shown = false;
    QString error;
    try {
        runDialog(dlg, QVariant(), true, [&] {
            shown = true;
            // Reached only if the dialog did show after all; closing it keeps runDialog from
            // waiting for the watchdog.
            dlg.done(TfrmEditBase::mrCancel);
        });
    } catch (const net::Error &e) {
        error = e.text();
    }
    QVERIFY(!shown);
    QVERIFY2(error.contains(QStringLiteral("could not be read back")), qPrintable(error));
    // The half-made record is gone again.
    QCOMPARE(s.harness
                 .query(QStringLiteral("select count(*) from mossbridge.nw_assignment_comment "
                                       "where assignment_id = $1"),
                        {quietCar})
                 .value(0)
                 .value(0),
             QStringLiteral("0"));
    // The list's reason is back in force even though Execute ended with an exception.
    QCOMPARE(s.dm->LastWhyString, QStringLiteral("Car List"));
}

// Builds the application object and runs the private test slots of TestEditBase in declaration
// order.
QTEST_MAIN(TestEditBase)
#include "test_editbase.moc"
