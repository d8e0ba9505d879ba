// The distance calculator against the real application server: two ZIPs, two cities, a ZIP
// on one side only, places the server cannot measure and a ZIP it does not know. The miles
// expected are the server's own answer for the same places.

#include "../frame/test_editbase_dialog.h"
#include "../frame/test_editbase_session.h"

#include "frame/appuser.h"
#include "platform/net/dataset.h"
#include "workflow/frmdistance.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using fk::test::LoggedInSession;
using fk::test::runDialog;

class TestDistance : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoggedInSession> m_session;

    QString miles(const QString &zip1, const QString &zip2) const
    {
        return m_session->harness
            .query(QStringLiteral("select mossbridge.usp_distance_zip($1, $2)::text"), {zip1, zip2})
            .value(0)
            .value(0);
    }

    // Runs the dialog with script inside; the texts of the four boxes, the ZIPs and the
    // distance shown afterwards.
    struct Shown
    {
        QStringList side1, side2; // state, city, ZIP
        QString distance;
        QStringList cities1;
    };
    Shown run(const std::function<void(TfrmDistance &)> &script)
    {
        TfrmDistance dlg;
        Shown shown;
        const auto sideOf = [](QComboBox *state, QComboBox *city, QLineEdit *zip) {
            return QStringList{state->currentText(), city->currentText(), zip->text()};
        };
        runDialog(dlg, 0, false, [&] {
            script(dlg);
            shown.side1 = sideOf(dlg.txtState1, dlg.txtCity1, dlg.txtZip1);
            shown.side2 = sideOf(dlg.txtState2, dlg.txtCity2, dlg.txtZip2);
            shown.distance = dlg.lblDistance->text();
            for (int i = 0; i < dlg.txtCity1->count(); ++i)
                shown.cities1 << dlg.txtCity1->itemText(i);
            dlg.btnCancel->click();
        });
        return shown;
    }

    static void chooseState(QComboBox *combo, const QString &state)
    {
        const int index = combo->findText(state);
        QVERIFY(index >= 0);
        combo->setCurrentIndex(index);
    }

private slots:
    void initTestCase()
    {
        m_session = std::make_unique<LoggedInSession>();
        QVERIFY(m_session->login());
    }
    void cleanupTestCase() { m_session.reset(); }
    void init() { m_session->messages.messages.clear(); }

    // Two ZIPs: the distance, and both sides' cities and states decoded; the city list
    // follows the decoded state.
    void twoZipsShowTheDistanceAndTheirPlaces()
    {
        const Shown shown = run([](TfrmDistance &dlg) {
            fk::test::type(dlg.txtZip1, QStringLiteral("75201"));
            fk::test::type(dlg.txtZip2, QStringLiteral("98101"));
            dlg.Button1->click();
        });
        QVERIFY(m_session->messages.messages.isEmpty());
        QCOMPARE(shown.distance, miles(QStringLiteral("75201"), QStringLiteral("98101")));
        QVERIFY(shown.distance.toInt() > 1000);
        QCOMPARE(shown.side1, (QStringList{"TX", "DALLAS", "75201"}));
        QCOMPARE(shown.side2, (QStringList{"WA", "SEATTLE", "98101"}));
        QCOMPARE(shown.cities1, (QStringList{"AUSTIN", "DALLAS", "HOUSTON"}));
    }

    // Two cities with states: the distance and both ZIPs; typed city names become upper
    // case.
    void twoCitiesShowTheDistanceAndTheirZips()
    {
        const Shown shown = run([](TfrmDistance &dlg) {
            chooseState(dlg.txtState1, QStringLiteral("TX"));
            QTest::keyClicks(dlg.txtCity1->lineEdit(), QStringLiteral("austin"));
            chooseState(dlg.txtState2, QStringLiteral("GA"));
            dlg.txtCity2->setCurrentIndex(dlg.txtCity2->findText(QStringLiteral("ATLANTA")));
            dlg.Button1->click();
        });
        QVERIFY(m_session->messages.messages.isEmpty());
        QCOMPARE(shown.distance, miles(QStringLiteral("73301"), QStringLiteral("30301")));
        QCOMPARE(shown.side1, (QStringList{"TX", "AUSTIN", "73301"}));
        QCOMPARE(shown.side2, (QStringList{"GA", "ATLANTA", "30301"}));
        QCOMPARE(shown.cities1, (QStringList{"AUSTIN", "DALLAS", "HOUSTON"}));
    }

    // Failures the server answers with 50000: the message names what to check and no
    // distance is shown.
    void unmeasurablePlacesAreReported_data()
    {
        QTest::addColumn<QString>("zip1");
        QTest::addColumn<QString>("zip2");
        QTest::addColumn<QString>("message");
        QTest::newRow("one ZIP, empty cities") << "75201"
                                               << "" << TfrmDistance::CityError();
        QTest::newRow("blank second ZIP") << "75201"
                                          << "   " << TfrmDistance::CityError();
        QTest::newRow("unknown ZIPs") << "00000"
                                      << "99999" << TfrmDistance::ZipError();
    }
    void unmeasurablePlacesAreReported()
    {
        QFETCH(QString, zip1);
        QFETCH(QString, zip2);
        QFETCH(QString, message);
        const Shown shown = run([&](TfrmDistance &dlg) {
            dlg.txtZip1->setText(zip1);
            dlg.txtZip2->setText(zip2);
            dlg.Button1->click();
        });
        QCOMPARE(m_session->messages.messages.size(), 1);
        QCOMPARE(m_session->messages.messages[0].kind, QStringLiteral("error"));
        QCOMPARE(m_session->messages.messages[0].text, message);
        QCOMPARE(shown.distance, QString());
    }

    // A ZIP the server does not know: its error text, and the side stays as it was.
    void undecodableZipShowsTheServersText()
    {
        const Shown shown = run([](TfrmDistance &dlg) {
            chooseState(dlg.txtState1, QStringLiteral("CA"));
            fk::test::type(dlg.txtZip1, QStringLiteral("00000"));
            dlg.btnDecode1->click();
        });
        QCOMPARE(m_session->messages.messages.size(), 1);
        QCOMPARE(m_session->messages.messages[0].text, QStringLiteral("ZIP code 00000 not found"));
        QCOMPARE(shown.side1.value(0), QStringLiteral("CA"));
        QCOMPARE(shown.side1.value(1), QString());
    }
};

QTEST_MAIN(TestDistance)
#include "test_distance.moc"
