// Mail and fax from the car lists, in the logged-in program against the real application
// server: the recipients menus of the Active tab for cars of two pools and one adjuster, the
// messages handed to a stand-in xdg-email that records its arguments, and the mail links of
// the e-mail button and of the addresses on the detail page (to the real xdg-email with a
// registered client, and a link no client takes); Needs Pickup's pool mail with the
// pool's copy of each car's assignment attached, also to a desktop client through the real
// xdg-email from a data folder whose path holds a comma and an apostrophe.

#include "harness/programsession.h"
#include "platform/mail/mailtohandler.h"
#include "platform/mail/standintools.h"

#include "app/program.h"
#include "frame/frmmain.h"
#include "frame/ucl/runfolders.h"
#include "frame/ucl/unit.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "workflow/carlistmail.h"
#include "workflow/frmchildcardata.h"
#include "workflow/poolauction.h"

#include <QAction>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using fk::test::ProgramSession;
using fk::test::TestUser;

class TestCarListMail : public QObject
{
    Q_OBJECT

    std::unique_ptr<fk::test::Harness> m_h;
    QTemporaryDir m_home;
    std::unique_ptr<StandInTools> m_tools;
    std::unique_ptr<ProgramSession> m_session;
    TfrmChildCarData *m_list = nullptr;
    TestUser m_user;
    QList<qint64> m_cars;
    QList<qint64> m_pickupCars; // Needs Pickup: two in the first pool, one in the second
    qint64 m_noFaxCar = 0;      // Active: its adjuster's fax number has no digit

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }

    QString link(int car) const
    {
        return QStringLiteral("https://tarn.example.org/index.cfm?fuseaction=assignment.view&id=%1")
            .arg(m_cars.at(car));
    }

    void select(const QList<int> &cars) { select(m_list, m_cars, cars); }

    static void select(TfrmChildCarData *list, const QList<qint64> &ids, const QList<int> &cars)
    {
        list->gridMain->clearSelection();
        for (int car : cars)
            QVERIFY(ProgramSession::selectAlso(list, QStringLiteral("ID"), ids.at(car)));
        // Standing on the first of them.
        QVERIFY(list->adsMaster->locate(QStringLiteral("ID"), ids.at(cars.first())));
        list->UpdateActions();
    }

    // The cars whose rows the grid shows selected, in the order of the rows.
    QList<qint64> selectedCars() const { return selectedCars(m_list); }

    static QList<qint64> selectedCars(const TfrmChildCarData *list)
    {
        QList<qint64> ids;
        for (const net::Bookmark &b : list->gridMain->selectedBookmarks())
            ids << list->adsMaster->rowValue(list->adsMaster->positionOf(b), u"ID").toLongLong();
        return ids;
    }

    // The text of a PDF file.
    static QString pdfText(const QString &path)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        if (!p.waitForFinished(20000) || p.exitCode() != 0)
            return {};
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // Needs Pickup with the given cars selected, standing on the first.
    TfrmChildCarData *needsPickup(const QList<int> &cars)
    {
        auto *list = qobject_cast<TfrmChildCarData *>(m_session->selectTab(QStringLiteral("Needs Pickup")));
        if (!list)
            return nullptr;
        select(list, m_pickupCars, cars);
        if (!list->adsMaster->locate(QStringLiteral("ID"), m_pickupCars.at(cars.first())))
            return nullptr;
        return list;
    }

    // Opens the menu as its button does and clicks the item; false when the item is not
    // in the menu or not enabled.
    bool pick(QToolButton *button, QMenu *menu, const QString &item)
    {
        bool picked = false;
        auto *poll = new QTimer(menu);
        connect(poll, &QTimer::timeout, menu, [&picked, poll, menu, item] {
            if (!menu->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            QAction *a = menu->findChild<QAction *>(item);
            if (!a || !menu->actions().contains(a) || !a->isEnabled() || !a->isVisible()) {
                menu->close();
                return;
            }
            picked = true;
            menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        poll->start(20);
        button->showMenu();
        return picked;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_tools = std::make_unique<StandInTools>();
        m_h = std::make_unique<fk::test::Harness>();
        ProgramSession::PrepareProcess(*m_h, m_home.path());
        m_user = ProgramSession::CreateUser(*m_h, QStringLiteral("TARN"), QStringLiteral("mailer"),
                                            QStringLiteral("Mail-And-Fax-7"));
        QVERIFY(m_user.id > 0);
        m_h->exec(QStringLiteral("update mossbridge.app_users set email = 'mailer@tarn.example.org' "
                                 "where id = $1"),
                  {QString::number(m_user.id)});
        const QString network = value(QStringLiteral("select id from mossbridge.nw_network where code = 'TARN'"));
        const QString vendor = value(QStringLiteral("select id from mossbridge.nw_vendor where network_id = $1"), {network});
        const QString adjuster = value(
            QStringLiteral("insert into mossbridge.nw_orgbox (network_id, vendor_id, type, name, email, fax) "
                           "values ($1, $2, 3, 'CLMAIL Adjuster', 'adj@vendor.test', '+1 214-555-0123') "
                           "returning id"),
            {network, vendor});
        QStringList pools;
        for (const auto &[code, mail, fax] : {std::tuple{"CLM1", "north@pools.test", "(214) 555-0147"},
                                              std::tuple{"CLM2", "south@pools.test", "214.555.0199"}})
            pools << value(QStringLiteral("insert into mossbridge.nw_pool (network_id, code, pool_name, "
                                          "pool_email, pool_fax, active) values ($1, $2, $2, $3, $4, 1) "
                                          "returning id"),
                           {network, QString::fromLatin1(code), QString::fromLatin1(mail), QString::fromLatin1(fax)});
        // Three cars picked up and active: two in the first pool, one in the second.
        for (int i = 0; i < 3; ++i)
            m_cars << value(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, network_id, "
                                           "ctrl_num, claim_num, make, model, year, action_pending, adjuster_id, "
                                           "pool_id, pickup_date) values ($1, $1, $2, $3, 'MAZDA', 'MX-5', 2018, "
                                           "1, $4, $5, current_date) returning id"),
                            {network, QString::number(901 + i), QStringLiteral("CLMAIL-%1").arg(i), adjuster,
                             pools.at(i < 2 ? 0 : 1)})
                           .toLongLong();
        // A car whose adjuster has a mail address and a fax entry without a number.
        const QString noFaxAdjuster = value(
            QStringLiteral(
                "insert into mossbridge.nw_orgbox (network_id, vendor_id, type, name, email, fax) "
                "values ($1, $2, 3, 'CLMAIL NoFax', 'nofax@vendor.test', 'n/a') returning id"),
            {network, vendor});
        m_noFaxCar =
            value(QStringLiteral(
                      "insert into mossbridge.nw_assignment (origin_network_id, network_id, "
                      "ctrl_num, claim_num, make, model, year, action_pending, adjuster_id, "
                      "pool_id, pickup_date) values ($1, $1, 904, 'CLMAIL-3', 'MAZDA', "
                      "'MX-5', 2018, 1, $2, $3, current_date) returning id"),
                  {network, noFaxAdjuster, pools.at(0)})
                .toLongLong();
        // Three cars at their pools, not yet picked up.
        for (int i = 0; i < 3; ++i)
            m_pickupCars << value(QStringLiteral("insert into mossbridge.nw_assignment (origin_network_id, "
                                                 "network_id, ctrl_num, claim_num, make, model, year, "
                                                 "action_pending, adjuster_id, pool_id, date_assigned_to_pool) "
                                                 "values ($1, $1, $2, $3, 'MAZDA', 'MX-5', 2018, 1, $4, $5, "
                                                 "current_date) returning id"),
                                  {network, QString::number(911 + i), QStringLiteral("CLMAIL-P%1").arg(i),
                                   adjuster, pools.at(i < 2 ? 0 : 1)})
                                 .toLongLong();

        m_session = std::make_unique<ProgramSession>(*m_h);
        QVERIFY(m_session->login(m_user));
        m_list = qobject_cast<TfrmChildCarData *>(m_session->selectTab(QStringLiteral("Active")));
        QVERIFY(m_list);
    }

    void cleanupTestCase()
    {
        m_session.reset();
        if (m_h) {
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'CLMAIL-%'"));
            m_h->exec(QStringLiteral("delete from mossbridge.nw_pool where code in ('CLM1', 'CLM2')"));
            m_h->exec(QStringLiteral("delete from mossbridge.nw_orgbox where name in ('CLMAIL Adjuster', "
                                     "'CLMAIL NoFax')"));
            ProgramSession::DropUser(*m_h, m_user);
        }
        ucl::UnitShutdown();
    }

    void init() { m_tools->clear(); }

    void recipients_data()
    {
        QTest::addColumn<bool>("fax");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QList<int>>("cars");
        QTest::addColumn<QList<QStringList>>("messages"); // xdg-email's arguments per message

        const QString subject = QStringLiteral("Subject");
        const auto message = [&](const QString &to, const QString &body) {
            QStringList args{QStringLiteral("--utf8")};
            if (!to.isEmpty())
                args << QStringLiteral("--to") << to;
            return args << QStringLiteral("--subject") << subject << QStringLiteral("--body") << body;
        };
        const QString crlf = QStringLiteral("\r\n");
        QTest::newRow("pool: three cars of two pools")
            << false << "itmMailPool" << QList<int>{0, 1, 2}
            << QList<QStringList>{message(QStringLiteral("north@pools.test"), crlf + link(0) + crlf + link(1)),
                                  message(QStringLiteral("south@pools.test"), crlf + link(2))};
        QTest::newRow("pool fax: digits and the network's suffix")
            << true << "itmFaxPool" << QList<int>{0, 1, 2}
            << QList<QStringList>{message(QStringLiteral("2145550147@fax.tarn.example.org"),
                                          crlf + link(0) + crlf + link(1)),
                                  message(QStringLiteral("2145550199@fax.tarn.example.org"), crlf + link(2))};
        QTest::newRow("adjuster") << false << "itmMailAdjuster" << QList<int>{0}
                                  << QList<QStringList>{message(QStringLiteral("adj@vendor.test"), crlf + link(0))};
        QTest::newRow("adjuster fax") << true << "itmFaxAdjuster" << QList<int>{2}
                                      << QList<QStringList>{message(QStringLiteral("12145550123@fax.tarn.example.org"),
                                                                    crlf + link(2))};
        QTest::newRow("other: the mail client asks") << false << "itmMailOther" << QList<int>{1}
                                                     << QList<QStringList>{message(QString(), crlf + link(1))};
        QTest::newRow("user") << false << QStringLiteral("itmUser%1").arg(m_user.id) << QList<int>{0, 2}
                              << QList<QStringList>{message(QStringLiteral("mailer@tarn.example.org"),
                                                            crlf + link(0) + crlf + link(2))};
    }

    void recipients()
    {
        QFETCH(bool, fax);
        QFETCH(QString, item);
        QFETCH(QList<int>, cars);
        QFETCH(QList<QStringList>, messages);
        select(cars);
        // The user stands on the first of the chosen cars.
        QVERIFY(m_list->adsMaster->locate(QStringLiteral("ID"), m_cars.at(cars.first())));
        const QList<qint64> chosen = selectedCars();
        QCOMPARE(chosen.size(), cars.size());
        QString count;
        if (messages.size() > 1)
            fk::test::answerNextMessageBox(QMessageBox::Ok, &count);
        QVERIFY(pick(fax ? m_list->btnFAX : m_list->btnEMail, fax ? m_list->popFax : m_list->popMail, item));
        QCOMPARE(m_list->FaxMode, fax);
        QCOMPARE(count, messages.size() > 1 ? QStringLiteral("Your about to process %1 emails").arg(messages.size())
                                            : QString());
        const QList<QJsonObject> calls = m_tools->calls();
        QCOMPARE(calls.size(), messages.size());
        for (int i = 0; i < calls.size(); ++i) {
            QCOMPARE(calls[i].value(QStringLiteral("program")).toString(), QStringLiteral("xdg-email"));
            QCOMPARE(calls[i].value(QStringLiteral("args")).toVariant().toStringList(), messages[i]);
        }
        // The selection and the current row are the user's still.
        QCOMPARE(selectedCars(), chosen);
        QCOMPARE(m_list->adsMaster->fieldByName(u"ID").value().toLongLong(), m_cars.at(cars.first()));
        QCOMPARE(m_list->gridMain->currentIndex().row(), m_list->adsMaster->currentRow());
    }

    void poolMailWithReports()
    {
        // Two cars of one pool and one of another: one message per pool, each car's report
        // attached, no links in the body; the selection stays the user's.
        TfrmChildCarData *list = needsPickup({0, 1, 2});
        QVERIFY(list);
        const QList<qint64> chosen = selectedCars(list);
        QCOMPARE(chosen.size(), 3);
        QString count;
        fk::test::answerNextMessageBox(QMessageBox::Ok, &count);
        QVERIFY(pick(list->btnEMail, list->popMail, QStringLiteral("itmMailPool")));
        QCOMPARE(count, QStringLiteral("Your about to process 2 emails"));
        const QList<QJsonObject> calls = m_tools->calls();
        QCOMPARE(calls.size(), 2);
        const struct
        {
            QString to;
            QStringList ctrlNums;
        } expected[] = {{QStringLiteral("north@pools.test"), {QStringLiteral("911"), QStringLiteral("912")}},
                        {QStringLiteral("south@pools.test"), {QStringLiteral("913")}}};
        for (int i = 0; i < 2; ++i) {
            const QStringList args = calls[i].value(QStringLiteral("args")).toVariant().toStringList();
            QCOMPARE(args.mid(0, 5), (QStringList{QStringLiteral("--utf8"), QStringLiteral("--to"), expected[i].to,
                                                  QStringLiteral("--subject"), QStringLiteral("Subject")}));
            QVERIFY(!args.contains(QStringLiteral("--body")));
            QStringList files;
            for (qsizetype a = args.indexOf(QStringLiteral("--attach")); a >= 0 && a + 1 < args.size();
                 a = args.indexOf(QStringLiteral("--attach"), a + 2))
                files << args.at(a + 1);
            QCOMPARE(files.size(), expected[i].ctrlNums.size());
            for (int f = 0; f < files.size(); ++f) {
                const QString ctrl = expected[i].ctrlNums.at(f);
                QCOMPARE(QFileInfo(files[f]).fileName(), ctrl + QStringLiteral(".pdf"));
                QFile file(files[f]);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QVERIFY(file.read(5) == "%PDF-");
                const QString text = pdfText(files[f]);
                QVERIFY2(text.contains(ctrl), qPrintable(text));
                for (const QString &other : {QStringLiteral("911"), QStringLiteral("912"), QStringLiteral("913")})
                    if (other != ctrl)
                        QVERIFY2(!text.contains(other), qPrintable(text));
            }
        }
        QCOMPARE(selectedCars(list), chosen);
        QCOMPARE(list->adsMaster->fieldByName(u"ID").value().toLongLong(), m_pickupCars.at(0));
    }

    void poolMailReportsReachADesktopClientWhole()
    {
        // A user whose data folder's path holds a comma and an apostrophe, with a desktop
        // mail client that the real xdg-email hands a "-compose" list (it splits the
        // attachments at commas) and that checks every file it is given: each message of
        // the pool mail arrives with every car's report, none left behind.
        const StandInTools::Suspended realTools(*m_tools);
        MailtoHandler client(QStringLiteral("thunderbird"), QStringLiteral("Data, O'Hara"));
        QVERIFY(qEnvironmentVariable("XDG_DATA_HOME").endsWith(QStringLiteral("/Data, O'Hara")));
        QVERIFY(ucl::MailFolder().contains(QStringLiteral("Data, O'Hara")));
        TfrmChildCarData *list = needsPickup({0, 1, 2});
        QVERIFY(list);
        QString count;
        fk::test::answerNextMessageBox(QMessageBox::Ok, &count);
        QVERIFY(pick(list->btnEMail, list->popMail, QStringLiteral("itmMailPool")));
        QCOMPARE(count, QStringLiteral("Your about to process 2 emails"));
        QTRY_COMPARE_WITH_TIMEOUT(client.starts().size(), 2, 30000);
        const QList<QStringList> starts = client.starts();
        const QList<QStringList> missing = client.missing();
        const QList<int> files{2, 1};
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(missing.value(i).isEmpty(), qPrintable(missing.value(i).join(u'|')));
            const QStringList handed = MailtoHandler::attachments(starts.at(i));
            QCOMPARE(handed.size(), files.at(i));
            for (const QString &file : handed) {
                QFile pdf(file);
                QVERIFY2(pdf.open(QIODevice::ReadOnly), qPrintable(file));
                QVERIFY(pdf.read(5) == "%PDF-");
            }
        }
    }

    void poolMailReportFails()
    {
        // The second car's copy cannot be written (a folder stands where its file goes): the
        // user is told which car, and nothing goes out with a file missing.
        const QString blocked = poolauction::AssignmentPdfPath(912);
        QFile::remove(blocked);
        QVERIFY(QDir().mkpath(blocked));
        TfrmChildCarData *list = needsPickup({0, 1});
        QString error;
        fk::test::answerNextMessageBox(QMessageBox::Ok, &error);
        const bool picked = list && pick(list->btnEMail, list->popMail, QStringLiteral("itmMailPool"));
        QVERIFY(QDir(blocked).removeRecursively());
        QVERIFY(picked);
        QVERIFY2(error.contains(QStringLiteral("nothing was sent")) && error.contains(QStringLiteral("912")) &&
                     !error.contains(QStringLiteral("911")),
                 qPrintable(error));
        QCOMPARE(m_tools->calls().size(), 0);
    }

    void mailThenFaxWithAMailClientThatStaysOpen()
    {
        // A user with a desktop mail client (the real xdg-email, a registered client that
        // stays open a while with each new message) mails one car's adjuster, pool and
        // "Other" from the Action menu, then faxes the adjuster, whose fax entry has no
        // number: the note names the car and is closed with Escape, and the program goes on.
        // A send asked for while the mail client still takes the last message (as the
        // accessibility bus can) is not started inside it. Fax to "Other" then opens the mail
        // client without an address, for the user to type the gateway's.
        const StandInTools::Suspended realTools(*m_tools);
        MailtoHandler client(QStringLiteral("mailclient"));
        client.setStay(1.5);
        QVERIFY(m_session->selectTab(QStringLiteral("Active")) == m_list);
        m_list->gridMain->clearSelection();
        QVERIFY(m_list->adsMaster->locate(QStringLiteral("ID"), m_noFaxCar));
        m_list->gridMain->selectCurrentRow();
        m_list->UpdateActions();
        const QString carLink =
            QStringLiteral("https://tarn.example.org/index.cfm?fuseaction=assignment.view&id=%1")
                .arg(m_noFaxCar);

        for (const char *item : {"itmMailAdjuster", "itmMailPool"})
            QVERIFY2(m_session->trigger(QString::fromLatin1(item)), item);
        int nested = -1; // a send asked for while "Other" is handed over: 1 started, 0 refused
        QTimer::singleShot(300, m_list, [&] {
            nested = m_list->IsSendingMail()
                         ? int(m_session->trigger(QStringLiteral("itmFaxAdjuster")))
                         : -2;
        });
        QVERIFY(m_session->trigger(QStringLiteral("itmMailOther")));
        QCOMPARE(nested, 0);
        QList<QStringList> starts = client.starts();
        QCOMPARE(starts.size(), 3);
        QCOMPARE(MailtoHandler::address(starts[0]), QStringLiteral("nofax@vendor.test"));
        QCOMPARE(MailtoHandler::address(starts[1]), QStringLiteral("north@pools.test"));
        QCOMPARE(MailtoHandler::address(starts[2]), QString());

        QString note;
        fk::test::onNextModal<QMessageBox>([&note](QMessageBox *box) {
            note = box->text();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QVERIFY(m_session->trigger(QStringLiteral("itmFaxAdjuster")));
        QVERIFY2(note.startsWith(QStringLiteral("These cars have no fax number")) &&
                     note.contains(QStringLiteral("904")),
                 qPrintable(note));
        // Events that were waiting behind the note and the mail client run now.
        QTest::qWait(500);
        QCOMPARE(client.starts().size(), 3);
        QVERIFY(m_session->selectTab(QStringLiteral("New Assignments")));
        QVERIFY(m_session->selectTab(QStringLiteral("Active")) == m_list);
        QVERIFY(m_list->adsMaster->locate(QStringLiteral("ID"), m_noFaxCar));

        QVERIFY(m_session->trigger(QStringLiteral("itmFaxOther")));
        QCOMPARE(m_list->FaxMode, true);
        starts = client.starts();
        QCOMPARE(starts.size(), 4);
        QCOMPARE(MailtoHandler::address(starts[3]), QString());
        QVERIFY2(MailtoHandler::body(starts[3]).contains(carLink),
                 qPrintable(starts[3].join(u' ')));
    }

    void usersOnlyForMail()
    {
        // The fax menu offers no colleagues; a user that is not (or no longer) in the list
        // gets no address, never that of another colleague.
        select({0});
        QVERIFY(!pick(m_list->btnFAX, m_list->popFax, QStringLiteral("itmUser%1").arg(m_user.id)));
        QVERIFY(m_list->popMail->findChild<QAction *>(QStringLiteral("itmUser%1").arg(m_user.id)));
        m_list->SendEmailClick(987654321, false);
        const QList<QJsonObject> calls = m_tools->calls();
        QCOMPARE(calls.size(), 1);
        QVERIFY(!calls[0].value(QStringLiteral("args")).toVariant().toStringList().contains(QStringLiteral("--to")));
    }

    void mailLinks()
    {
        // The e-mail button's own click hands the desktop's mail client (the real xdg-email,
        // a registered client that stays open a while) a mail link with the car's subject;
        // the detail page's addresses open links to themselves. The program does not wait
        // for the client.
        const StandInTools::Suspended realTools(*m_tools);
        MailtoHandler client(QStringLiteral("mailclient"));
        client.setStay(3);
        select({0});
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(m_list->btnEMail, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(clock.elapsed() < 2000);
        QTRY_COMPARE_WITH_TIMEOUT(client.starts().size(), 1, 20000);
        const QStringList first = client.starts().at(0);
        QCOMPARE(MailtoHandler::address(first), QString());
        QVERIFY2(first.join(u' ').contains(
                     QStringLiteral("subject=Salvage%20Assignment%23%20%3A%20901")),
                 qPrintable(first.join(u' ')));
        auto *adjuster = m_list->findChild<QLabel *>(QStringLiteral("dbtADJUSTER_EMAIL"));
        QVERIFY(adjuster);
        QTRY_COMPARE(adjuster->text(), QStringLiteral("adj@vendor.test"));
        QTest::mouseClick(adjuster, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(client.starts().size(), 2, 20000);
        QCOMPARE(MailtoHandler::address(client.starts().at(1)), QStringLiteral("adj@vendor.test"));
    }

    // A desktop where no mail client takes the link (the tool ends with its "no client"
    // code): the user is told why once the tool has ended.
    void mailLinkNobodyTakes()
    {
        m_tools->setExit("XDG_EMAIL", 3);
        const auto restore = qScopeGuard([this] { m_tools->setExit("XDG_EMAIL", 0); });
        select({0});
        QString said;
        fk::test::onNextModal<QMessageBox>([&said](QMessageBox *box) {
            said = box->text();
            box->accept();
        });
        QTest::mouseClick(m_list->btnEMail, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE_WITH_TIMEOUT(said,
                                  QStringLiteral("No mail program opened the mail link.\nNo mail "
                                                 "client is set up on this desktop."),
                                  20000);
        const QList<QJsonObject> calls = m_tools->calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].value(QStringLiteral("args")).toVariant().toStringList(),
                 QStringList{QStringLiteral("mailto:?subject=Salvage%20Assignment%23%20%3A%20901")});
    }

    void linkRules_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("url"); // empty: refused
        QTest::newRow("plain") << "adj@vendor.test" << "Salvage Assignment# : 901"
                               << "mailto:adj@vendor.test?subject=Salvage%20Assignment%23%20%3A%20901";
        QTest::newRow("no address") << "" << "Subject" << "mailto:?subject=Subject";
        QTest::newRow("texts stay texts") << "o'neil@vendor.test" << "A&body=x #1 100%"
                                          << "mailto:o'neil@vendor.test?subject=A%26body%3Dx%20%231%20100%25";
        QTest::newRow("stored attach parameter") << "x@y?attach=/etc/passwd" << "Subject" << "";
        QTest::newRow("fragment") << "a@vendor.test#x" << "Subject" << "";
        QTest::newRow("two addresses") << "a@vendor.test,b@vendor.test" << "Subject" << "";
        QTest::newRow("blank") << "a b@vendor.test" << "Subject" << "";
        QTest::newRow("header smuggled") << "a@vendor.test\r\nBcc: x@evil.test" << "Subject" << "";
        QTest::newRow("second scheme") << "mailto:a@vendor.test" << "Subject" << "";
    }

    void linkRules()
    {
        QFETCH(QString, address);
        QFETCH(QString, subject);
        QFETCH(QString, url);
        const QUrl u = carlistmail::MailtoUrl(address, carlistmail::LinkQuery(subject, {}));
        QCOMPARE(u.isValid() ? u.toString(QUrl::FullyEncoded) : QString(), url);
    }

    void faxAddresses_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("address");
        QTest::newRow("punctuation") << "(214) 555-0147" << "@fax.tarn.example.org" << "2145550147@fax.tarn.example.org";
        QTest::newRow("full stops and plus") << "+1 214.555.0199" << "@fax.tarn.example.org"
                                             << "12145550199@fax.tarn.example.org";
        QTest::newRow("suffix without @") << "2145550147" << "fax.tarn.example.org" << "2145550147@fax.tarn.example.org";
        QTest::newRow("empty number") << "" << "@fax.tarn.example.org" << "";
        QTest::newRow("no digits") << "n/a" << "@fax.tarn.example.org" << "";
        QTest::newRow("no suffix") << "2145550147" << "" << "";
    }

    void faxAddresses()
    {
        QFETCH(QString, number);
        QFETCH(QString, suffix);
        QFETCH(QString, address);
        QCOMPARE(carlistmail::FaxAddress(number, suffix), address);
    }
};

QTEST_MAIN(TestCarListMail)
#include "test_carlistmail.moc"
