/*
 * Faxes one report per row. Run checks the row's fax number, exports its report to a fresh PDF in
 * the settings folder and sends the PDF through the shared TEmail. Each row ends up faxed or
 * skipped with a reason. A failing row is skipped and the next one tried. The batch stops on an
 * exception from naming or exporting, a false from the progress callback or UserAbort from the
 * mail step. Summary turns the Outcome into the text shown at the end.
 */
#include "output/reportbatch.h"

#include "output/email.h"
#include "platform/mail/faxaddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcReportBatch, "fendrake.output.reportbatch", QtWarningMsg)

namespace reportbatch {

namespace {

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

QString rowText(const Row &row)
{
    return QStringLiteral("%1 - %2").arg(row.id).arg(row.name);
}

} // namespace

QString SafeFileName(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // "North/East Office." becomes "NorthEast Office": the slash and dot are dropped, so no
        // path separator or "." survives.
        if (isAsciiLetterOrDigit(c) || c == u' ' || c == u'-' || c == u'_')
            out.append(c);
    }
    return out;
}

QString PdfFile(const QString &folder, qint64 id, const QString &name)
{
    const QString fileName =
        QString::number(id) + QStringLiteral(" - ") + SafeFileName(name) + QStringLiteral(".pdf");
    const QDir dir(folder);
    const QString path = dir.filePath(fileName);
    // Only the characters above reach the name, so it cannot name another folder; checked
    // all the same, since the files are deleted before each export.
    if (QFileInfo(path).absolutePath() != QFileInfo(dir.absolutePath()).absoluteFilePath())
        throw std::runtime_error("The report file would leave its folder.");
    return path;
}

QString FaxDigits(const QString &fax, QChar decimalSeparator)
{
    const QString digits = mail::faxDigits(fax, decimalSeparator);
    for (const QChar c : digits) {
        if (!c.isDigit())
            return {};
    }
    // Digits that still hold a non-digit such as the decimal separator, or do not number 10 or 11,
    // give an empty string, which Run reports as a bad fax number.
    return digits.size() == 10 || digits.size() == 11 ? digits : QString();
}

TReportBatch::TReportBatch(TEmail &email, Settings settings)
    : m_email(email), m_settings(std::move(settings))
{}

Outcome TReportBatch::Run(const QList<Row> &rows, const ExportRow &exportRow,
                          const Subject &subject, const Progress &progress)
{
    Outcome outcome;
    // An empty folder setting is refused outright, and otherwise mkpath also creates missing
    // parents; on failure no row is tried.
    if (m_settings.folder.isEmpty() || !QDir().mkpath(m_settings.folder)) {
        outcome.error = QStringLiteral("The folder for the reports cannot be created.");
        return outcome;
    }
    // The user is asked at most once per batch what to do when no mail client takes a fax.
    const TEmail::BatchScope scope(m_email);
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        // Rows are numbered from 1 for the callback; stopping leaves this row and later ones
        // neither faxed nor skipped.
        if (progress && !progress(i + 1, int(rows.size()), row)) {
            outcome.cancelled = true;
            break;
        }
        const QString digits = FaxDigits(row.fax, m_settings.decimalSeparator);
        if (digits.isEmpty()) {
            outcome.skipped.append(
                {row, row.fax.trimmed().isEmpty()
                          ? QStringLiteral("no fax number")
                          : QStringLiteral("the fax number \"%1\" does not have 10 or 11 digits")
                                .arg(row.fax)});
            continue;
        }
        QString pdf;
        try {
            pdf = PdfFile(m_settings.folder, row.id, row.name);
            // A file of an earlier run must never go out in this one's place.
            if (QFileInfo::exists(pdf) && !QFile::remove(pdf)) {
                outcome.skipped.append(
                    {row, QStringLiteral("an older report file cannot be removed")});
                continue;
            }
            // Because any old file was deleted first, a PDF found after the export was written by
            // this run.
            const TReportRun run = exportRow(row, pdf);
            if (!run.ran || !QFileInfo(pdf).isFile()) {
                outcome.skipped.append({row, QStringLiteral("the report was not written")});
                continue;
            }
        } catch (const std::exception &e) {
            outcome.error = rowText(row) + QStringLiteral(": ") + QString::fromUtf8(e.what());
            qCWarning(lcReportBatch) << "batch ended at row" << row.id << e.what();
            break;
        }

        m_email.ClearMessage();
        m_email.PrepareFax(digits, pdf, subject(row), mail::FaxNumbering::CountryCodeOne);
        m_email.ShowDialog = m_settings.showDialog;
        const int result = m_email.SendMail();
        if (result == mail::UserAbort) {
            // The user declined the message file: the batch stops like the Stop button.
            outcome.cancelled = true;
            break;
        }
        // Any other nonzero result skips only this row, with the mail component's error text.
        if (result != 0) {
            outcome.skipped.append({row, QStringLiteral("not sent: ") + m_email.LastErrorText()});
            continue;
        }
        outcome.faxed.append(row);
    }
    return outcome;
}

QString TReportBatch::Summary(const Outcome &outcome, int rowCount)
{
    QStringList lines;
    // rowCount comes separately because a stopped or failed batch leaves rows in neither list,
    // e.g. "3 of 5 report(s) faxed.".
    lines << QStringLiteral("%1 of %2 report(s) faxed.").arg(outcome.faxed.size()).arg(rowCount);
    if (!outcome.skipped.isEmpty()) {
        lines << QString() << QStringLiteral("Not faxed:");
        for (const Skipped &s : outcome.skipped)
            lines << rowText(s.row) + QStringLiteral(": ") + s.reason;
    }
    if (outcome.cancelled)
        lines << QString() << QStringLiteral("The batch was stopped before its end.");
    if (!outcome.error.isEmpty())
        lines << QString() << QStringLiteral("The batch ended at ") + outcome.error;
    return lines.join(u'\n');
}

} // namespace reportbatch
