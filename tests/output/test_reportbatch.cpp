// The rules of the report batches without a server: the default date ranges around the turn
// of the year, file names made from office and pool names, fax numbers, and a batch run
// against the loopback SMTP peer that faxes only reports written in this run.
#include "platform/transfer/smtppeer.h"
#include "relaymail.h"

#include "frame/appuser.h"
#include "output/email.h"
#include "output/reportbatch.h"
#include "output/reportstatements.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using reportbatch::Row;
using reportsql::DateRange;

// QtTest calls initTestCase before any other private slot, so the fax suffix set there is already
// in place when the batch test builds its recipient addresses.
class TestReportBatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lastCompleteWeek_data();
    void lastCompleteWeek();
    void previousMonth();
    void safeFileNames_data();
    void safeFileNames();
    void faxNumbers_data();
    void faxNumbers();
    void faxesOnlyReportsWrittenInThisRun();
    void anExportErrorEndsTheBatch();

private:
    // The folder is only used to build expected paths in safeFileNames and is never written.
    // QTemporaryDir removes it when the test object is destroyed.
    QTemporaryDir m_folder;
};

void TestReportBatch::initTestCase()
{
    QVERIFY(m_folder.isValid());
    qvUser().FaxSuffix = QStringLiteral("@fax.tarn.example.org");
}

void TestReportBatch::lastCompleteWeek_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("sunday");
    QTest::addColumn<QDate>("saturday");
    // 2026-12-28 is a Monday; 2027-01-01 a Friday in ISO week 53 of 2026; 2021-01-04 a
    // Monday in ISO week 1 of 2021.
    QTest::newRow("monday before new year")
        << QDate(2026, 12, 28) << QDate(2026, 12, 20) << QDate(2026, 12, 26);
    // The expected week always runs Sunday to Saturday and is the last one whose Saturday is
    // already past. On Friday 2027-01-01, the week of 12-27 to 01-02 is unfinished, so 12-20 to
    // 12-26 is chosen. ISO week 53 has no effect.
    QTest::newRow("new year's day")
        << QDate(2027, 1, 1) << QDate(2026, 12, 20) << QDate(2026, 12, 26);
    // Saturday 2027-01-02 is the last day of the week that starts 2026-12-27, and that week counts
    // only once the day is over. So the result is still the week before.
    QTest::newRow("saturday: its week is not over")
        << QDate(2027, 1, 2) << QDate(2026, 12, 20) << QDate(2026, 12, 26);
    // On Sunday 2027-01-03, yesterday's Saturday closed the week of 12-27 to 01-02, so that week
    // crosses the turn of the year.
    QTest::newRow("sunday: yesterday ended a week")
        << QDate(2027, 1, 3) << QDate(2026, 12, 27) << QDate(2027, 1, 2);
    QTest::newRow("first monday of iso week 1")
        << QDate(2021, 1, 4) << QDate(2020, 12, 27) << QDate(2021, 1, 2);
    // 2028-03-01 is a Wednesday, so the week from 02-27 that holds it is unfinished. The week from
    // 02-20 to 02-26 is chosen, and leap day 02-29 stays out.
    QTest::newRow("leap day") << QDate(2028, 3, 1) << QDate(2028, 2, 20) << QDate(2028, 2, 26);
}

void TestReportBatch::lastCompleteWeek()
{
    QFETCH(QDate, today);
    QFETCH(QDate, sunday);
    QFETCH(QDate, saturday);
    const DateRange week = reportsql::LastCompleteWeek(today);
    QCOMPARE(week.start, sunday);
    QCOMPARE(week.end, saturday);
    // Qt numbers Sunday as 7, so this checks every row for a Sunday start, whatever the data table
    // says.
    QCOMPARE(week.start.dayOfWeek(), 7);
}

void TestReportBatch::previousMonth()
{
    // From January the previous month is December of the year before. Its start and end are the
    // first and last calendar days.
    QCOMPARE(reportsql::PreviousMonth(QDate(2027, 1, 15)),
             (DateRange{QDate(2026, 12, 1), QDate(2026, 12, 31)}));
    // From 31 March of the leap year 2024 the result ends on 29 February. The day of the month is
    // not carried over.
    QCOMPARE(reportsql::PreviousMonth(QDate(2024, 3, 31)),
             (DateRange{QDate(2024, 2, 1), QDate(2024, 2, 29)}));
}

void TestReportBatch::safeFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    // In the expected names only ASCII letters, digits, spaces, hyphens and underscores survive.
    // Anything else is dropped, not replaced. Here "O'Neil & 100%" loses the apostrophe, the
    // ampersand and the percent sign but keeps both spaces around the ampersand, which leaves
    // "ONeil  100".
    QTest::newRow("apostrophe, ampersand, percent, comma")
        << QStringLiteral("O'Neil & 100% Salvage, Inc.")
        << QStringLiteral("ONeil  100 Salvage Inc");
    // Slashes and dots are dropped like any other character, so a name cannot climb out of the
    // batch folder.
    QTest::newRow("a path") << QStringLiteral("../../etc/passwd") << QStringLiteral("etcpasswd");
    QTest::newRow("windows path and drive")
        << QStringLiteral("C:\\Temp\\x") << QStringLiteral("CTempx");
    QTest::newRow("digits, hyphen, underscore kept")
        << QStringLiteral("Pool 7-North_2") << QStringLiteral("Pool 7-North_2");
    // The umlaut and the tab are both removed, and nothing takes their place.
    QTest::newRow("letters outside ASCII dropped")
        << QStringLiteral("Zürich\tNord") << QStringLiteral("ZrichNord");
}

void TestReportBatch::safeFileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(reportbatch::SafeFileName(name), safe);
    // PdfFile puts "<id> - <safe name>.pdf" in the given folder. For example, id 42 with "Pool
    // 7-North_2" gives "42 - Pool 7-North_2.pdf".
    const QString pdf = reportbatch::PdfFile(m_folder.path(), 42, name);
    QCOMPARE(
        pdf,
        QDir(m_folder.path()).filePath(QStringLiteral("42 - ") + safe + QStringLiteral(".pdf")));
}

void TestReportBatch::faxNumbers_data()
{
    QTest::addColumn<QString>("fax");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("digits");
    // Only ten or eleven digits give a result. Punctuation and a leading "+" are stripped, and
    // seven or more than eleven digits give an empty string.
    QTest::newRow("ten digits with parentheses") << "(214) 555-0147"
                                                 << "."
                                                 << "2145550147";
    QTest::newRow("eleven with country code") << "+1 214-555-0147"
                                              << "."
                                              << "12145550147";
    // A number written with full stops is refused when the workstation's separator is a full stop.
    // With any other separator its dots are stripped like other punctuation.
    QTest::newRow("full stops on a full-stop workstation") << "214.555.0147"
                                                           << "."
                                                           << "";
    QTest::newRow("full stops elsewhere") << "214.555.0147"
                                          << ","
                                          << "2145550147";
    QTest::newRow("seven digits") << "555-0147"
                                  << "."
                                  << "";
    QTest::newRow("twelve digits") << "+44 20 7946 09581"
                                   << "."
                                   << "";
    QTest::newRow("empty") << ""
                           << "."
                           << "";
}

void TestReportBatch::faxNumbers()
{
    QFETCH(QString, fax);
    QFETCH(QString, separator);
    QFETCH(QString, digits);
    // Each separator cell holds exactly one character, so at(0) always has a character to read.
    QCOMPARE(reportbatch::FaxDigits(fax, separator.at(0)), digits);
}

// Each of the four rows meets one rule. Row 11 is written and faxed. Row 12 has no fax number. Row
// 13 is exported but not written, while an older file of its name exists. Row 14 has a full-stop
// fax number on a full-stop workstation.
void TestReportBatch::faxesOnlyReportsWrittenInThisRun()
{
    SmtpPeer peer;
    // A positive port shows the loopback peer is listening before the mail settings are pointed at
    // it.
    QVERIFY(peer.port() > 0);
    TEmail email;
    UseSmtpPeer(email, peer.port());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    const Row written{11, QStringLiteral("O'Neil 100% Office"), QStringLiteral("1 Main St"),
                      QStringLiteral("(214) 555-0147")};
    const Row noFax{12, QStringLiteral("No Fax Office"), QString(), QString()};
    const Row notWritten{13, QStringLiteral("Stale Office"), QString(),
                         QStringLiteral("972-555-0199")};
    const Row dotted{14, QStringLiteral("Dotted Office"), QString(),
                     QStringLiteral("214.555.0150")};
    // A report of an earlier run lies where this run's would go.
    const QString stale = reportbatch::PdfFile(folder.path(), notWritten.id, notWritten.name);
    {
        // This is the file name the batch will give row 13. It only stays unfaxed if the batch
        // removes old files before it exports.
        QFile f(stale);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 stale");
    }

    QStringList exported;
    // The u'.' is the separator handed to the fax number check. That is why the dotted office is
    // skipped, as in the "full stops on a full-stop workstation" row.
    reportbatch::TReportBatch batch(email, {folder.path(), u'.', false});
    const reportbatch::Outcome outcome = batch.Run(
        {written, noFax, notWritten, dotted},
        [&](const Row &row, const QString &pdf) {
            // Recording file names shows which rows reached the export step, and in what order.
            exported << QFileInfo(pdf).fileName();
            TReportRun run;
            // ran is true even for row 13. The batch still has to judge by whether the file now
            // exists, which yields "the report was not written".
            run.ran = true;
            // The stale office's report fails to come out (as with a refused printer).
            if (row.id != notWritten.id) {
                QFile f(pdf);
                if (f.open(QIODevice::WriteOnly))
                    f.write("%PDF-1.4 report of " + QByteArray::number(row.id));
            }
            return run;
        },
        [](const Row &row) -> QString { return QStringLiteral("Statistic Report - ") + row.name; });

    // Rows 12 and 14 never reach export, so their fax numbers are checked before any PDF is made.
    // Row 13 is exported and then found missing.
    QCOMPARE(exported, (QStringList{QStringLiteral("11 - ONeil 100 Office.pdf"),
                                    QStringLiteral("13 - Stale Office.pdf")}));
    QCOMPARE(outcome.faxed.size(), 1);
    QCOMPARE(outcome.faxed.first().id, written.id);
    // Skipped rows keep the order of the input list, whichever check rejected them.
    QCOMPARE(outcome.skipped.size(), 3);
    QCOMPARE(outcome.skipped.at(0).row.id, noFax.id);
    QCOMPARE(outcome.skipped.at(0).reason, QStringLiteral("no fax number"));
    QCOMPARE(outcome.skipped.at(1).row.id, notWritten.id);
    QCOMPARE(outcome.skipped.at(1).reason, QStringLiteral("the report was not written"));
    QCOMPARE(outcome.skipped.at(2).row.id, dotted.id);
    QVERIFY(outcome.error.isEmpty());
    // The older file of row 13 is gone after the run, so only a report written in this run could
    // have been faxed.
    QVERIFY(!QFileInfo::exists(stale));

    const QList<QJsonObject> got = peer.messages();
    QCOMPARE(got.size(), 1);
    const QJsonArray rcpt = got.first().value(QStringLiteral("rcpt_tos")).toArray();
    QCOMPARE(rcpt.size(), 1);
    // The ten digits 2145550147 go out with a leading 1 before the suffix.
    QCOMPARE(rcpt.at(0).toString(), QStringLiteral("12145550147@fax.tarn.example.org"));
    const QJsonObject parsed = got.first().value(QStringLiteral("parsed")).toObject();
    // The subject comes from the callback with the raw office name, so its apostrophe and "%"
    // survive. Only the file name is cleaned.
    QCOMPARE(parsed.value(QStringLiteral("subject")).toString(),
             QStringLiteral("Statistic Report - O'Neil 100% Office"));
    const QJsonArray att = parsed.value(QStringLiteral("attachments")).toArray();
    QCOMPARE(att.size(), 1);
    // The peer reports attachments in base64. Decoded, this one must match exactly the bytes the
    // export callback wrote for row 11.
    QCOMPARE(QByteArray::fromBase64(
                 att[0].toObject().value(QStringLiteral("data")).toString().toLatin1()),
             QByteArray("%PDF-1.4 report of 11"));

    // The second argument is the number of rows given to Run, which produces "1 of 4". Each
    // skipped row appears as "<id> - <name>: <reason>", and a rejected fax number is quoted.
    const QString summary = reportbatch::TReportBatch::Summary(outcome, 4);
    QVERIFY2(summary.startsWith(QStringLiteral("1 of 4 report(s) faxed.")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("12 - No Fax Office: no fax number")),
             qPrintable(summary));
    QVERIFY2(
        summary.contains(QStringLiteral("14 - Dotted Office: the fax number \"214.555.0150\"")),
        qPrintable(summary));
}

// The export callback throws on the first row. The batch must stop there and not try row 2, and it
// reports the error with the row's id and name.
void TestReportBatch::anExportErrorEndsTheBatch()
{
    TEmail email;
    QTemporaryDir folder;
    QList<qint64> tried;
    reportbatch::TReportBatch batch(email, {folder.path(), u'.', false});
    const reportbatch::Outcome outcome = batch.Run(
        {{1, QStringLiteral("One"), {}, QStringLiteral("2145550101")},
         {2, QStringLiteral("Two"), {}, QStringLiteral("2145550102")}},
        [&](const Row &row, const QString &) -> TReportRun {
            tried << row.id;
            throw std::runtime_error("relation \"no_such_view\" does not exist");
        },
        [](const Row &row) { return row.name; });
    // Only row 1 was tried, so the exception ended the loop and was not counted as a single
    // skipped row.
    QCOMPARE(tried, QList<qint64>{1});
    QVERIFY(outcome.faxed.isEmpty());
    QCOMPARE(outcome.error, QStringLiteral("1 - One: relation \"no_such_view\" does not exist"));
}

// No widgets are shown, so a QCoreApplication suffices.
QTEST_GUILESS_MAIN(TestReportBatch)
#include "test_reportbatch.moc"
