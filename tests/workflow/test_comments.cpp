// The comments and the change history of a car against the real application server, as
// TARN\admin: new comments carry author, time and car; canned texts start a comment; only
// one's own recent comments change; the change log of the car and its companions, narrowed
// by type and operation. The cars ("CMTS-...") are this test's own and removed at the end.

#include "../frame/test_editbase_session.h"
#include "test_workflow_support.h"

#include "frame/appuser.h"
#include "harness/harness.h"
#include "platform/data/navigator.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/frmeditcarcomments.h"
#include "workflow/frmloghistory.h"

#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using fk::test::LoggedInSession;

namespace {

// The fixed clock handed to each dialog through Now, so new comments get a known stamp and the
// recent-comment rule has a known "today" of 2026-03-11.
const QDateTime kNow(QDate(2026, 3, 11), QTime(12, 0));

} // namespace

// One logged-in session serves every slot: it is opened in initTestCase and dropped in
// cleanupTestCase. Each test makes its own car whose claim number starts with "CMTS-", and cleanup
// finds the cars again by that prefix.
class TestComments : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoggedInSession> m_session;
    // The app_users id of TARN\admin. Comments written through the dialogs are expected to carry
    // this id, and it is copied into qvUser().ID.
    qint64 m_me = 0;
    // The app_users id of TARN\clerk, used as the author of comments that are not the current
    // user's own.
    qint64 m_other = 0;

    // Writes a comment row straight into the table, bypassing the dialog, so a test can pick the
    // author and an added date in the past. The added text is cast with ::timestamp, so it must be
    // in a form such as "2026-03-10 00:01". The returned id is the text of the new row's id.
    QString addComment(const QString &car, qint64 user, const QString &added, const QString &text)
    {
        return FirstValue(m_session->harness,
                          QStringLiteral("insert into mossbridge.nw_assignment_comment "
                                         "(assignment_id, user_id, username, added_date, cmts) "
                                         "values ($1, $2, 'SOMEONE', $3::timestamp, $4) "
                                         "returning id"),
                          {car, QString::number(user), added, text});
    }

    // Returns 1 while the comment row still exists and 0 once it has been deleted, which tells
    // whether a delete went through.
    int commentCount(const QString &id) const
    {
        return FirstValue(
                   m_session->harness,
                   QStringLiteral(
                       "select count(*) from mossbridge.nw_assignment_comment where id = $1"),
                   {id})
            .toInt();
    }

private slots:
    // The order matters here. Login must succeed before the user lookups can run on the harness,
    // and qvUser is set last so every dialog acts as admin.
    void initTestCase()
    {
        m_session = std::make_unique<LoggedInSession>();
        QVERIFY(m_session->login());
        m_me = FirstValue(m_session->harness,
                          QStringLiteral("select id from mossbridge.app_users where logindomain = "
                                         "'TARN' and username = 'admin'"))
                   .toLongLong();
        m_other =
            FirstValue(m_session->harness,
                       QStringLiteral("select id from mossbridge.app_users where logindomain = "
                                      "'TARN' and username = 'clerk'"))
                .toLongLong();
        // toLongLong gives 0 for a missing row, so this catches an account that does not exist
        // before any test runs.
        QVERIFY(m_me > 0 && m_other > 0);
        qvUser().ID = qint32(m_me);
        qvUser().UserName = QStringLiteral("admin");
    }

    void cleanupTestCase()
    {
        // Returns when there is no session, so nothing is queried or deleted.
        if (!m_session)
            return;
        // The cars go first (their comments with them); then the log of all of it.
        const QString cars = FirstValue(
            m_session->harness,
            QStringLiteral(
                "select coalesce(string_agg(id::text, ','), '') from mossbridge.nw_assignment "
                "where claim_num like 'CMTS-%'"));
        // The car ids are gathered first, because the log rows are matched against them after the
        // cars are gone. string_agg yields '' when there are no cars, and string_to_array then
        // gives an empty array that matches no rows.
        m_session->harness.exec(
            QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'CMTS-%'"));
        // Removes the log rows tied to the test's cars, and also the rows the log helper wrote
        // itself, which are marked with whystring 'CMTS-TEST'.
        m_session->harness.exec(
            QStringLiteral("delete from mossbridge.nw_translog where assignment_id = any "
                           "(string_to_array($1, ',')::bigint[]) or whystring = 'CMTS-TEST'"),
            {cars});
        m_session.reset();
    }

    // Before each test the user is reset to non-admin and the message log is emptied. Every
    // confirmation is answered yes, so the Delete question always proceeds to the rule check.
    void init()
    {
        qvUser().IsAdmin = false;
        m_session->messages.messages.clear();
        m_session->messages.answer = true;
    }

    // A canned text starts a new comment that carries the user, the time and the car.
    void cannedTextStartsAStampedComment()
    {
        // The car has no comments yet, so the dialog's one comment row can only come from the
        // canned text.
        const QString car = m_session->newCar(QStringLiteral("CMTS-NEW"));
        TfrmEditCarComments dlg;
        // Fixing Now makes the added date exactly 2026-03-11 12:00, which the check of the saved
        // row below relies on.
        dlg.Now = [] { return kNow; };
        QStringList captions;
        QString typed;
        RunWithScript(
            dlg,
            [&] {
                // The menu is looked up by its object name, which also checks that "PopComments"
                // is reachable that way. Every caption is collected in order.
                for (QAction *a : dlg.findChild<QMenu *>(QStringLiteral("PopComments"))->actions())
                    captions << a->text();
                // QList::value returns nullptr for an index out of range. A menu with fewer than
                // three entries therefore leaves pickup null, and the test fails on the
                // comparisons instead of crashing.
                QAction *pickup = dlg.PopComments->actions().value(2);
                if (pickup)
                    pickup->trigger();
                // The memo shows the expanded text, which is longer than the caption: "Pickup
                // scheduled" becomes "Pickup scheduled with the pool.".
                typed = dlg.findChild<QPlainTextEdit *>(QStringLiteral("memCmts"))->toPlainText();
                // OK saves the comment started by the canned text.
                dlg.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
            },
            [&] {
                dlg.Execute(car.toInt());
                return 0;
            });
        QCOMPARE(captions,
                 (QStringList{QStringLiteral("Left message"), QStringLiteral("Title requested"),
                              QStringLiteral("Pickup scheduled")}));
        QCOMPARE(typed, QStringLiteral("Pickup scheduled with the pool."));
        // to_char drops the seconds, so the stamp compares as "2026-03-11 12:00".
        const QList<QStringList> rows = m_session->harness.query(
            QStringLiteral("select user_id, username, cmts, to_char(added_date::timestamp, "
                           "'YYYY-MM-DD HH24:MI') from mossbridge.nw_assignment_comment "
                           "where assignment_id = $1"),
            {car});
        QCOMPARE(rows.size(), 1);
        // The user id and name come from the qvUser values set in initTestCase, and the added date
        // comes from kNow.
        QCOMPARE(rows[0], (QStringList{QString::number(m_me), QStringLiteral("admin"),
                                       QStringLiteral("Pickup scheduled with the pool."),
                                       QStringLiteral("2026-03-11 12:00")}));
    }

    // Author and day decide; administrators may delete any comment but change none of
    // another's. A refused change is silent, a refused delete names its reason.
    void onlyRecentOwnCommentsChange_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QString>("added");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("canEdit");
        QTest::addColumn<QString>("refusal");
        // These refusal texts are kept exactly as the dialog shows them, because the warning is
        // compared character for character.
        const QString notOwn = QStringLiteral("You Can Not Delete anyone else's coments");
        const QString tooOld = QStringLiteral("You Can Not Delete Yesterdays Comments");
        // With today fixed at 2026-03-11, 00:01 of the day before still counts as recent, while
        // 23:59 two days before is already too old. The cut therefore lies between these two
        // instants.
        QTest::newRow("own, yesterday 00:01") << true << "2026-03-10 00:01" << false << true << "";
        QTest::newRow("own, day before yesterday 23:59")
            << true << "2026-03-09 23:59" << false << false << tooOld;
        QTest::newRow("another's") << false << "2026-03-11 08:00" << false << false << notOwn;
        // An administrator gets no refusal, so the delete succeeds, yet canEdit stays false:
        // another's comment stays unchangeable even for an administrator.
        QTest::newRow("another's, administrator")
            << false << "2026-03-11 08:00" << true << false << "";
    }
    void onlyRecentOwnCommentsChange()
    {
        QFETCH(bool, mine);
        QFETCH(QString, added);
        QFETCH(bool, admin);
        QFETCH(bool, canEdit);
        QFETCH(QString, refusal);
        // The admin flag is set per row, and init puts it back to false before the next row.
        qvUser().IsAdmin = admin;
        const QString car = m_session->newCar(QStringLiteral("CMTS-RULES"));
        // The row's author is either admin (the current user) or clerk, and the text is the same
        // in every case.
        const QString id =
            addComment(car, mine ? m_me : m_other, added, QStringLiteral("first words"));

        TfrmEditCarComments dlg;
        dlg.Now = [] { return kNow; };
        bool memoReadOnly = false;
        bool editRefused = false;
        // This is value-initialised so it holds a defined value even if the script never reaches
        // the typing step.
        net::Dataset::State stateAfterTyping{};
        RunWithScript(
            dlg,
            [&] {
                auto *memo = dlg.findChild<QPlainTextEdit *>(QStringLiteral("memCmts"));
                // A read-only memo is the first sign that a change is refused, before any edit is
                // tried.
                memoReadOnly = memo->isReadOnly();
                // A refused edit ends in net::Abort and no message box. It is caught so the script
                // goes on to the typing and delete steps.
                try {
                    dlg.adsMaster->edit();
                } catch (const net::Abort &) {
                    editRefused = true;
                }
                // An allowed edit is cancelled so the dataset is back in Browse. Typing can then
                // show whether keystrokes alone start an edit.
                if (dlg.adsMaster->state() == net::Dataset::State::Edit)
                    dlg.adsMaster->cancel();
                memo->setFocus();
                // For an editable comment, typing is expected to put the dataset into Edit. A
                // read-only memo leaves it in Browse.
                QTest::keyClicks(memo, QStringLiteral(" more"));
                stateAfterTyping = dlg.adsMaster->state();
                // Cancelling keeps " more" from being saved and lets the delete start from Browse.
                if (stateAfterTyping == net::Dataset::State::Edit)
                    dlg.adsMaster->cancel();
                // The navigator's delete asks "Delete record?", which init answers yes, and then
                // either removes the row or warns with the refusal.
                dlg.dbNavigator->trigger(data::DBNavigator::Delete);
                dlg.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
            },
            [&] {
                dlg.Execute(car.toInt());
                return 0;
            });
        QCOMPARE(memoReadOnly, !canEdit);
        QCOMPARE(editRefused, !canEdit);
        QCOMPARE(stateAfterTyping,
                 canEdit ? net::Dataset::State::Edit : net::Dataset::State::Browse);
        // No error box for a refused change; the delete asks, then names its refusal.
        QStringList texts;
        // Each recorded message becomes "kind:text", so the order and kinds are compared as a
        // whole.
        for (const auto &m : m_session->messages.messages)
            texts << m.kind + QLatin1Char(':') + m.text;
        QStringList expected{QStringLiteral("confirm:Delete record?")};
        if (!refusal.isEmpty())
            expected << QStringLiteral("warning:") + refusal;
        QCOMPARE(texts, expected);
        // The comment must be gone exactly when no refusal was expected, and still be there
        // otherwise.
        QCOMPARE(commentCount(id), refusal.isEmpty() ? 0 : 1);
    }

    // The change log of the car and its companions, newest first, narrowed by the lists;
    // rows of other cars whose ids look alike stay out.
    void historyOfTheCarAndItsCompanions()
    {
        const QString car = m_session->newCar(QStringLiteral("CMTS-HIST"));
        // The log rows written below belong to this second car, by assignment_id and network_id.
        // The first car's history can therefore reach them only through their notes or fk_id.
        const QString other = m_session->newCar(QStringLiteral("CMTS-HIST-OTHER"));
        // The comment and the colour change are expected to appear among the car's own log rows.
        // In the full list they show as "Comments" and "Assignment".
        addComment(car, m_me, QStringLiteral("2026-03-11 08:00"), QStringLiteral("noted"));
        m_session->harness.exec(
            QStringLiteral("update mossbridge.nw_assignment set color = 'RED' where id = $1"),
            {car});
        // Writes one log row by clerk with the given type, operation, fk_id, notes and time,
        // marked 'CMTS-TEST' for cleanup. Parameters: $1 type, $2 operation, $3 fk_id, $4 notes,
        // $5 time, $6 the other car's id.
        const auto log = [&](const QString &type, const QString &edit, const QString &fkId,
                             const QString &notes, const QString &when) {
            m_session->harness.exec(
                QStringLiteral("insert into mossbridge.nw_translog (network_id, ddate, username, "
                               "edittype, fk_type, fk_id, notes, whystring, assignment_id) "
                               "select network_id, $5::timestamp, "
                               "'clerk', $2, $1, $3, $4, 'CMTS-TEST', id "
                               "from mossbridge.nw_assignment where id = $6"),
                {type, edit, fkId, notes, when, other});
        };
        // The notes form through which a companion row names its car. Only the exact quoted id is
        // expected to link a row to the car.
        const QString quoted = QStringLiteral("ASSIGNMENT_ID:= \"%1\"");
        // An invoice of the car, logged in the future so it comes first.
        log(QStringLiteral("NW_INVOICE"), QStringLiteral("DEL"), QStringLiteral("999999"),
            quoted.arg(car) + QStringLiteral(", NUM:= \"77\""), QStringLiteral("2099-01-01 10:00"));
        // Companions of cars whose ids only start or end like this car's.
        log(QStringLiteral("NW_CHECK"), QStringLiteral("INS"), QStringLiteral("999998"),
            quoted.arg(car + QStringLiteral("1")), QStringLiteral("2099-01-01 09:00"));
        log(QStringLiteral("NW_CHECK"), QStringLiteral("INS"), QStringLiteral("999997"),
            quoted.arg(car.left(car.size() - 1)), QStringLiteral("2099-01-01 09:00"));
        // A check of another car whose own id equals this car's id.
        log(QStringLiteral("NW_CHECK"), QStringLiteral("UPD"), car, quoted.arg(other),
            QStringLiteral("2099-01-01 08:00"));

        TfrmLogHistory dlg;
        QStringList allTypes, allOps, invoiceTypes, deleteTypes, insertTypes, vin;
        QString firstNotes;
        RunWithScript(
            dlg,
            [&] {
                // FK_TYPE and EDITTYPE are read as their shown texts, such as "Invioce" and
                // "Delete", not as the stored codes.
                allTypes = ColumnTexts(*dlg.adsTransLog, "FK_TYPE");
                allOps = ColumnTexts(*dlg.adsTransLog, "EDITTYPE");
                firstNotes =
                    dlg.findChild<QPlainTextEdit *>(QStringLiteral("memNotes"))->toPlainText();
                auto *type = dlg.findChild<QComboBox *>(QStringLiteral("cmbType"));
                auto *oper = dlg.findChild<QComboBox *>(QStringLiteral("cmbOper"));
                type->setCurrentIndex(type->findText(QStringLiteral("Invoices")));
                // setCurrentIndex does not emit activated, which fires only for a user's pick. The
                // signal is emitted by hand so the list is narrowed as if the user had chosen
                // "Invoices".
                emit type->activated(type->currentIndex());
                invoiceTypes = ColumnTexts(*dlg.adsTransLog, "FK_TYPE");
                // The reset is not signalled. The operation choice that follows narrows the list
                // again, and since the insert result then holds both "Assignment" and "Comments",
                // the type list is evidently no longer restricted to invoices.
                type->setCurrentIndex(0);
                oper->setCurrentIndex(oper->findText(QStringLiteral("Insert")));
                emit oper->activated(oper->currentIndex());
                insertTypes = ColumnTexts(*dlg.adsTransLog, "FK_TYPE");
                oper->setCurrentIndex(oper->findText(QStringLiteral("Delete")));
                emit oper->activated(oper->currentIndex());
                deleteTypes = ColumnTexts(*dlg.adsTransLog, "FK_TYPE");
                dlg.btnCancel->click();
            },
            [&] { return dlg.Execute(car.toLongLong(), false); });

        // The invoice logged for 2099 is the newest row, so it must head the newest-first list.
        QCOMPARE(allTypes.value(0), QStringLiteral("Invioce"));
        QCOMPARE(allOps.value(0), QStringLiteral("Delete"));
        QVERIFY(firstNotes.contains(quoted.arg(car)));
        allTypes.sort();
        // Four rows: the car's own "Assignment" entries (two) and "Comments" entry, plus the
        // invoice. None of the three check rows appear.
        QCOMPARE(allTypes, (QStringList{QStringLiteral("Assignment"), QStringLiteral("Assignment"),
                                        QStringLiteral("Comments"), QStringLiteral("Invioce")}));
        QCOMPARE(invoiceTypes, QStringList{QStringLiteral("Invioce")});
        insertTypes.sort();
        QCOMPARE(insertTypes,
                 (QStringList{QStringLiteral("Assignment"), QStringLiteral("Comments")}));
        QCOMPARE(deleteTypes, QStringList{QStringLiteral("Invioce")});
        // Leaving with Cancel must close the log dataset.
        QVERIFY(!dlg.adsTransLog->isActive());
    }
};

// QTEST_MAIN builds the test executable's main around TestComments. The .moc include supplies the
// meta-object code that the slots in this .cpp file need.
QTEST_MAIN(TestComments)
#include "test_comments.moc"
