// The Summary tab against the real application server: nothing before the first
// activation after the login, the stages in their order, what a new car adds to each
// stage's count and stale count (a title sent to the state, a limit of 0, another
// network's car), and the warning off the first page.

#include "../frame/test_editbase_session.h"

#include "frame/appuser.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/frmsummary.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChartView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using fk::test::LoggedInSession;

namespace {

struct Counts
{
    QStringList stages;
    QList<int> total, stale;
};

Counts shown(const TfrmSummary &w)
{
    Counts c;
    c.stages = w.axisBottom->categories();
    for (int i = 0; i < w.Series1->count(); ++i)
        c.total << int(w.Series1->at(i));
    for (int i = 0; i < w.Series2->count(); ++i)
        c.stale << int(w.Series2->at(i));
    return c;
}

QList<int> minus(const QList<int> &a, const QList<int> &b)
{
    QList<int> d;
    for (int i = 0; i < a.size(); ++i)
        d << a.value(i) - b.value(i);
    return d;
}

} // namespace

class TestSummary : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoggedInSession> m_session;
    QStringList m_limits; // TARN's stale limits as they were

    void reopenNetwork()
    {
        // What the login does: the network row and the user's network.
        net::Dataset *network = m_session->dm->qryNetwork;
        network->close();
        network->setParam(QStringLiteral("logindomain"), QStringLiteral("TARN"),
                          net::FieldType::Text);
        network->open();
        qvUser().NetworkID = qint32(network->fieldByName(u"ID").asInteger());
    }
    QString car(const QString &network, const QString &claim, const QString &columns,
                const QString &values)
    {
        return m_session->harness
            .query(
                QStringLiteral("insert into mossbridge.nw_assignment "
                               "(origin_network_id, network_id, claim_num, %1) "
                               "select id, id, $2, %2 from mossbridge.nw_network where code = $1 "
                               "returning id")
                    .arg(columns, values),
                {network, claim})
            .value(0)
            .value(0);
    }

private slots:
    void initTestCase()
    {
        m_session = std::make_unique<LoggedInSession>();
        QVERIFY(m_session->login());
        reopenNetwork();
        m_limits = m_session->harness
                       .query(QStringLiteral(
                           "select stale_new_assignment::text, stale_awaiting_final_title::text "
                           "from mossbridge.nw_network where code = 'TARN'"))
                       .value(0);
    }
    void cleanupTestCase()
    {
        m_session->harness.exec(
            QStringLiteral("delete from mossbridge.nw_assignment where claim_num like 'SUMM-%'"));
        m_session->harness.exec(
            QStringLiteral("update mossbridge.nw_network set stale_new_assignment = $1::integer, "
                           "stale_awaiting_final_title = $2::integer where code = 'TARN'"),
            m_limits);
        m_session.reset();
    }
    void init() { m_session->messages.messages.clear(); }

    // Generate does nothing until the window was activated after the login.
    void generateWaitsForTheFirstActivationAfterLogin()
    {
        TfrmSummary w;
        auto *generate = w.findChild<QPushButton *>(QStringLiteral("btnGenerate"));
        m_session->dm->LoggedIn = false;
        w.FormActivate();
        generate->click();
        QCOMPARE(w.Ready(), 0);
        QCOMPARE(w.Series1->count(), 0);
        QVERIFY(!w.adsSummary->isActive());

        m_session->dm->LoggedIn = true;
        w.FormActivate();
        QCOMPARE(w.Ready(), 1);
        // Activation itself reads nothing.
        QVERIFY(!w.adsSummary->isActive());
        generate->click();
        QVERIFY(w.adsSummary->isActive());
        QCOMPARE(w.Series1->count(), 5);
    }

    // The stages come in their order; the new cars count in their stages, a car older
    // than the limit as stale, a car of another network not at all.
    void carsCountInTheirStages()
    {
        m_session->harness.exec(
            QStringLiteral("update mossbridge.nw_network set stale_new_assignment = 0, "
                           "stale_awaiting_final_title = 3 where code = 'TARN'"));
        reopenNetwork();
        TfrmSummary w;
        w.FormActivate();
        w.btnGenerate->click();
        const Counts before = shown(w);
        QCOMPARE(before.stages, (QStringList{"New", "Needs Pickup", "Awaiting Original Title",
                                             "Awaiting Final Title", "Active"}));

        // New: 10 days old (stale at limit 0) and 0 days old (not stale).
        car(QStringLiteral("TARN"), QStringLiteral("SUMM-NEW-OLD"), QStringLiteral("call_date"),
            QStringLiteral("oracle.sysdate()::timestamp - interval '10 days'"));
        car(QStringLiteral("TARN"), QStringLiteral("SUMM-NEW-TODAY"), QStringLiteral("call_date"),
            QStringLiteral("oracle.sysdate()"));
        // Sent to the state 5 days ago after the vendor's copy came in: a final title, not an
        // original one. Without a pool it is also a new assignment, created today.
        car(QStringLiteral("TARN"), QStringLiteral("SUMM-FINAL"),
            QStringLiteral("pickup_date, title_vendor_received_date, title_state_sent_date"),
            QStringLiteral(
                "oracle.sysdate()::timestamp - interval '20 days', oracle.sysdate()::timestamp - "
                "interval '6 days', oracle.sysdate()::timestamp - interval '5 days'"));
        // Another network's car.
        car(QStringLiteral("NWST"), QStringLiteral("SUMM-OTHER"), QStringLiteral("call_date"),
            QStringLiteral("oracle.sysdate()::timestamp - interval '10 days'"));

        w.btnGenerate->click();
        QVERIFY2(m_session->messages.messages.isEmpty(),
                 qPrintable(m_session->messages.messages.value(0).text));
        const Counts after = shown(w);
        QCOMPARE(after.stages, before.stages);
        QCOMPARE(minus(after.total, before.total), (QList<int>{3, 0, 0, 1, 0}));
        QCOMPARE(minus(after.stale, before.stale), (QList<int>{1, 0, 0, 1, 0}));
        QCOMPARE(w.chartMain->chart()->title(), TfrmSummary::ChartTitle());
    }

    // Off the first page the report does not run.
    void otherPageWarns()
    {
        TfrmSummary w;
        w.FormActivate();
        w.pgTabs->addTab(new QWidget, QStringLiteral("Other"));
        w.pgTabs->setCurrentIndex(1);
        w.btnGenerate->click();
        QCOMPARE(m_session->messages.messages.size(), 1);
        QCOMPARE(m_session->messages.messages[0].kind, QStringLiteral("warning"));
        QCOMPARE(m_session->messages.messages[0].text, TfrmSummary::CannotRun());
        QVERIFY(!w.adsSummary->isActive());
    }
};

QTEST_MAIN(TestSummary)
#include "test_summary.moc"
