// Mail and fax from the car lists, in the logged-in program against the real application
// server: the recipients menus of the Active tab for cars of two pools and one adjuster, the
// messages handed to a stand-in xdg-email that records its arguments, and the mail links of
// the e-mail button and of the addresses on the detail page.

#include "harness/programsession.h"
#include "platform/mail/standintools.h"

#include "app/program.h"
#include "frame/frmmain.h"
#include "frame/ucl/unit.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "workflow/carlistmail.h"
#include "workflow/frmchildcardata.h"

#include <QAction>
#include <QDesktopServices>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using fk::test::ProgramSession;
using fk::test::TestUser;

// Receives the mail links the program opens.
class LinkRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> links;
public slots:
    void open(const QUrl &url) { links.append(url); }
};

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
    LinkRecorder m_links;

    QString value(const QString &sql, const QStringList &params = {}) const
    {
        return m_h->query(sql, params).value(0).value(0);
    }

    QString link(int car) const
    {
        return QStringLiteral("https://tarn.example.org/index.cfm?fuseaction=assignment.view&id=%1")
            .arg(m_cars.at(car));
    }

    void select(const QList<int> &cars)
    {
        m_list->gridMain->clearSelection();
        for (int car : cars) {
            QVERIFY(m_list->adsMaster->locate(QStringLiteral("ID"), m_cars.at(car)));
            m_list->gridMain->selectCurrentRow();
        }
        m_list->UpdateActions();
    }

    // The cars whose rows the grid shows selected, in the order of the rows.
    QList<qint64> selectedCars() const
    {
        QList<qint64> ids;
        for (const net::Bookmark &b : m_list->gridMain->selectedBookmarks())
            ids << m_list->adsMaster->rowValue(m_list->adsMaster->positionOf(b), u"ID").toLongLong();
        return ids;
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

        m_session = std::make_unique<ProgramSession>(*m_h);
        QVERIFY(m_session->login(m_user));
        m_list = qobject_cast<TfrmChildCarData *>(m_session->selectTab(QStringLiteral("Active")));
        QVERIFY(m_list);
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &m_links, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        m_session.reset();
        if (m_h) {
            m_h->exec(QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'CLMAIL-%'"));
            m_h->exec(QStringLiteral("delete from mossbridge.nw_pool where code in ('CLM1', 'CLM2')"));
            m_h->exec(QStringLiteral("delete from mossbridge.nw_orgbox where name = 'CLMAIL Adjuster'"));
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
        // The e-mail button's own click: a mail link with the car's subject; the detail
        // page's addresses open links to themselves.
        m_links.links.clear();
        select({0});
        QTest::mouseClick(m_list->btnEMail, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(m_links.links.size(), 1);
        QCOMPARE(m_links.links[0].toString(QUrl::FullyEncoded),
                 QStringLiteral("mailto:?subject=Salvage%20Assignment%23%20%3A%20901"));
        auto *adjuster = m_list->findChild<QLabel *>(QStringLiteral("dbtADJUSTER_EMAIL"));
        QVERIFY(adjuster);
        QTRY_COMPARE(adjuster->text(), QStringLiteral("adj@vendor.test"));
        QTest::mouseClick(adjuster, Qt::LeftButton);
        QCOMPARE(m_links.links.size(), 2);
        QCOMPARE(m_links.links[1].toString(QUrl::FullyEncoded), QStringLiteral("mailto:adj@vendor.test"));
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
