// The pick dialogs over lookups read from the real appserver and PostgreSQL, offscreen: the
// filter dialog's lookup page, and the id, vendor-and-date and sort pick dialogs.
#include "frame/test_periph_modal.h"
#include "serversession.h"

#include "output/dlgfilter.h"
#include "output/idselect.h"
#include "output/pickdialogs.h"
#include "platform/net/dataset.h"
#include "platform/net/transport.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// Chooses the item of that text in the combo of that objectName, then presses the button.
template <class Dialog>
void chooseWhenShown(const QString &combo, const QString &item, const QString &button,
                     std::function<void(Dialog *)> more = {})
{
    // The captured callback copies combo, item, button and more, because it runs later, after this
    // function has returned.
    whenShown<Dialog>([=](Dialog *dialog) {
        // The template keyword is required because Dialog is a dependent type.
        auto *box = dialog->template findChild<QComboBox *>(combo);
        // If the item is missing, findText returns -1, and setCurrentIndex(-1) leaves the combo
        // with no choice rather than failing here.
        box->setCurrentIndex(box->findText(item));
        if (more)
            more(dialog);
        dialog->template findChild<QPushButton *>(button)->click();
    });
}

} // namespace

class TestPickDialogsServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void lookupIsReadOnlyWhenItChanged();
    void lookupValueAndKey();
    void idSelectReturnsTheChosenRow();
    void idSelectCancelledLeavesTheName();
    void idSelectSqlErrorShowsNothing();
    void vendorDateSelect();
    void vendorDateSelectCancelledWritesNothing();
    void vendorDateSelectAndSort();

private:
    // This is the home folder the login session runs in. It lives as long as the test object.
    QTemporaryDir m_home;
    std::unique_ptr<fk::test::Harness> m_harness;
    // The logged-in data module stays alive for every test, so the dialogs can run their lookups.
    // It is released in cleanupTestCase.
    std::unique_ptr<TdmMain> m_dm;
    // The dialogs get this unqualified SQL run through the session. The harness queries below name
    // the schema themselves.
    QString m_vendorsSql;
    qint64 m_vendorId = 0;
    QString m_vendorName;
};

void TestPickDialogsServer::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(m_home.isValid());
    m_harness = std::make_unique<fk::test::Harness>();
    try {
        // Login errors are turned into a test failure, because QFAIL cannot run while an exception
        // is leaving the slot.
        m_dm = fk::test::loginDataModule(*m_harness, m_home, QStringLiteral("tarn_admin"));
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    // The vendors lookup of the reports window.
    m_vendorsSql = QStringLiteral("select id, name from nw_vendor where network_id = %1 order by "
                                  "upper(name)")
                       .arg(qvUser().NetworkID);
    const QStringList vendor =
        m_harness
            ->query(QStringLiteral("select v.id, v.name from mossbridge.nw_vendor v join "
                                   "mossbridge.nw_network n on n.id = v.network_id where n.code = "
                                   "'TARN'"))
            .value(0);
    // If the network has no vendor, value(0) gives an empty list, the id becomes 0, and the check
    // below fails.
    m_vendorId = vendor.value(0).toLongLong();
    m_vendorName = vendor.value(1);
    QVERIFY(m_vendorId > 0 && !m_vendorName.isEmpty());
}

void TestPickDialogsServer::cleanupTestCase()
{
    // The data module is released before the run folders are removed.
    m_dm.reset();
    ucl::RemoveRunFolders();
}

void TestPickDialogsServer::lookupIsReadOnlyWhenItChanged()
{
    TdlgFilter dialog;
    int reads = 0;
    // Each open of the lookup dataset is counted, which shows whether Execute read the lookup
    // again.
    dialog.adsLookupValue->onAfterOpen = [&reads](net::Dataset &) { ++reads; };
    const QString sql = QStringLiteral("select code as key, name as display from nw_pool");
    const auto run = [&](const QString &text, bool refresh) {
        whenShown<TdlgFilter>([](TdlgFilter *d) { d->BitBtn2->click(); });
        QString v1, v2;
        dialog.Execute(TdlgFilter::kLookupValue, v1, v2, QStringLiteral("Pool"), {}, text, refresh,
                       {});
    };
    // The counts go 1, 1, 2, 3. The first call reads. The same SQL with blanks and a line break
    // around it does not read again. A refresh forces a read. Changed SQL reads again.
    run(sql, false);
    QCOMPARE(reads, 1);
    run(QStringLiteral("  ") + sql + QStringLiteral(" \r\n"), false);
    QCOMPARE(reads, 1);
    run(sql, true);
    QCOMPARE(reads, 2);
    run(sql + QStringLiteral(" order by name"), false);
    QCOMPARE(reads, 3);
}

void TestPickDialogsServer::lookupValueAndKey()
{
    TdlgFilter dialog;
    QString prompt;
    chooseWhenShown<TdlgFilter>(QStringLiteral("cboLookupValue"), QStringLiteral("TARN North Pool"),
                                QStringLiteral("BitBtn1"),
                                [&](TdlgFilter *d) { prompt = d->lblLUValue->text(); });
    QString v1, v2;
    QCOMPARE(dialog.Execute(TdlgFilter::kLookupValue, v1, v2, QStringLiteral("Pool"),
                            QStringLiteral("Pick"),
                            QStringLiteral("select code as key, pool_name as display from nw_pool"),
                            false, {}),
             mrOk);
    QCOMPARE(prompt, QStringLiteral("Pool"));
    // v1 receives the display column and v2 the key column of the chosen row.
    QCOMPARE(v1, QStringLiteral("TARN North Pool"));
    QCOMPARE(v2, m_harness
                     ->query(QStringLiteral("select code from mossbridge.nw_pool where pool_name "
                                            "= 'TARN North Pool'"))
                     .value(0)
                     .value(0));
}

void TestPickDialogsServer::idSelectReturnsTheChosenRow()
{
    QString caption;
    chooseWhenShown<TfrmIDSelect>(QStringLiteral("cmbID"), m_vendorName, QStringLiteral("Button1"),
                                  [&](TfrmIDSelect *d) { caption = d->windowTitle(); });
    QString name = QStringLiteral("before");
    // Execute returns the id of the chosen row and writes its name into the last argument.
    QCOMPARE(TfrmIDSelect::Execute(QStringLiteral("Select Office"), m_vendorsSql, name),
             m_vendorId);
    QCOMPARE(name, m_vendorName);
    QCOMPARE(caption, QStringLiteral("Select Office"));

    // OK without a choice: no id.
    whenShown<TfrmIDSelect>([](TfrmIDSelect *d) { d->Button1->click(); });
    // Pressing OK with nothing chosen yields id 0.
    QCOMPARE(TfrmIDSelect::Execute(QStringLiteral("Select Office"), m_vendorsSql, name), 0);
}

void TestPickDialogsServer::idSelectCancelledLeavesTheName()
{
    chooseWhenShown<TfrmIDSelect>(QStringLiteral("cmbID"), m_vendorName, QStringLiteral("Button2"));
    QString name = QStringLiteral("before");
    QCOMPARE(TfrmIDSelect::Execute(QStringLiteral("Select Office"), m_vendorsSql, name), 0);
    // Cancel returns 0 and leaves the name as it was.
    QCOMPARE(name, QStringLiteral("before"));
}

void TestPickDialogsServer::idSelectSqlErrorShowsNothing()
{
    QString name = QStringLiteral("before");
    QVERIFY_THROWS_EXCEPTION(
        net::Error, TfrmIDSelect::Execute(QStringLiteral("Broken"),
                                          QStringLiteral("select id, name from nowhere"), name));
    // The bad SQL fails while the list is being read, before any dialog is shown, and the name
    // stays untouched.
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(name, QStringLiteral("before"));
}

void TestPickDialogsServer::vendorDateSelect()
{
    QDate shownStart;
    chooseWhenShown<TfrmVendorDateSelect>(
        QStringLiteral("cmbID"), m_vendorName, QStringLiteral("Button1"),
        [&](TfrmVendorDateSelect *d) {
            // The start date shown in the dialog comes from the start argument.
            shownStart = d->findChild<QDateEdit *>(QStringLiteral("txtStartDate"))->date();
            d->findChild<QDateEdit *>(QStringLiteral("txtEndDate"))->setDate(QDate(2026, 11, 15));
        });
    qint64 id = -1;
    QString name;
    QDateTime start(QDate(2026, 11, 1), QTime(0, 0));
    QDateTime end(QDate(2026, 11, 30), QTime(0, 0));
    QCOMPARE(TfrmVendorDateSelect::Execute(QStringLiteral("Select Vendor and Date Range"),
                                           m_vendorsSql, id, name, start, end),
             mrOk);
    QCOMPARE(shownStart, QDate(2026, 11, 1));
    QCOMPARE(id, m_vendorId);
    QCOMPARE(name, m_vendorName);
    QCOMPARE(start.date(), QDate(2026, 11, 1));
    // OK writes back the chosen vendor and both dates, including the end date edited in the
    // dialog.
    QCOMPARE(end.date(), QDate(2026, 11, 15));
}

void TestPickDialogsServer::vendorDateSelectCancelledWritesNothing()
{
    chooseWhenShown<TfrmVendorDateSelect>(
        QStringLiteral("cmbID"), m_vendorName, QStringLiteral("Button2"),
        [](TfrmVendorDateSelect *d) { d->txtStartDate->setDate(QDate(2020, 1, 1)); });
    qint64 id = 7;
    QString name = QStringLiteral("kept");
    QDateTime start(QDate(2026, 11, 1), QTime(0, 0));
    QDateTime end(QDate(2026, 11, 30), QTime(0, 0));
    QCOMPARE(TfrmVendorDateSelect::Execute({}, m_vendorsSql, id, name, start, end), mrCancel);
    // After Cancel the id, name and start date keep the caller's values.
    QCOMPARE(id, 7);
    QCOMPARE(name, QStringLiteral("kept"));
    QCOMPARE(start.date(), QDate(2026, 11, 1));
}

void TestPickDialogsServer::vendorDateSelectAndSort()
{
    QString preselected;
    chooseWhenShown<TfrmVendorDateSelectAndSort>(
        QStringLiteral("cmbID"), m_vendorName, QStringLiteral("Button1"),
        [&](TfrmVendorDateSelectAndSort *d) {
            auto *sort = d->findChild<QComboBox *>(QStringLiteral("txtSortBy"));
            preselected = sort->currentText();
            // Index 2 of the comma-separated sort fields is CTRL_NUM.
            sort->setCurrentIndex(2);
        });
    QString sortFields =
        QStringLiteral("POOL_NAME,LOCATION_STATE,CTRL_NUM,ADJUSTER_NAME,FILING_ENTITY_NAME");
    qint64 id = 0;
    QString name;
    QDateTime start(QDate(2026, 11, 1), QTime(0, 0));
    QDateTime end(QDate(2026, 11, 30), QTime(0, 0));
    QCOMPARE(TfrmVendorDateSelectAndSort::Execute(QStringLiteral("Select Vendor and Date Range"),
                                                  m_vendorsSql, sortFields, id, name, start, end),
             mrOk);
    QCOMPARE(preselected, QStringLiteral("POOL_NAME"));
    // On OK, sortFields is replaced by the single chosen field, and the first field is the one
    // preselected when the dialog opens.
    QCOMPARE(sortFields, QStringLiteral("CTRL_NUM"));
    QCOMPARE(id, m_vendorId);
}

QTEST_MAIN(TestPickDialogsServer)
#include "test_pickdialogs_server.moc"
