#pragma once

// The list reports: one procedure per layout file, each printing the rows of one SQL query on
// the shared list host frmFRList (management reports, check and invoice lists, still-unpaid
// invoices).

#include "output/frfbase.h"
#include "platform/net/params.h"

#include <QList>
#include <QString>

#include <stdexcept>

namespace report {
class PreviewWidget;
}
class TfrmFRList;

// An id list that is not a list of car ids.
class EListReportError : public std::runtime_error
{
public:
    explicit EListReportError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The layout files of the list reports, in the program's report folder.
namespace listreport {
inline const QString kCommission = QStringLiteral("commission.frf");
inline const QString kTitlesSentToState = QStringLiteral("titlessenttostate.frf");
inline const QString kChecksOutgoing = QStringLiteral("ChecksOutgoingSALE.frf");
inline const QString kChecksReceivedLos = QStringLiteral("ChecksReceivedInsLOS.frf");
inline const QString kChecksReceivedPool = QStringLiteral("ChecksReceivedPoolSALE.frf");
inline const QString kInvoiceList = QStringLiteral("InvoiceList.frf");
inline const QString kAverages = QStringLiteral("averagesreport.frf");
inline const QString kTimes = QStringLiteral("timesreport.frf");
inline const QString kStillUnpaid = QStringLiteral("stillunpaid.frf");
inline const QString kDunmarsh = QStringLiteral("dunmarsh.frf");
inline const QString kHalvergate = QStringLiteral("halvergate.frf");

// The statement of the still-unpaid invoices of the cars ids.
QString StillUnpaidSql(const QList<qint64> &ids);

// Reads a comma-separated list of car ids; every item must be an integer (blanks around an
// item are allowed). Throws EListReportError otherwise, and for an empty list.
QList<qint64> ParseIdList(const QString &ids);

// The statement that closes those cars of ids (empty: none) that the network handles; ids
// are written as integers. A car the network only originated is its handler's to close.
QString CloseAssignmentsSql(const QList<qint64> &ids, qint64 networkId);

// The cars a received-checks list closes: the ASSIGNMENT_ID of every row whose
// "network_charges" (NULL as 0) are at least its "amount", in row order (an id may repeat).
// Walks the dataset from its first row to its end.
QList<qint64> AssignmentsToClose(net::Dataset &rows);

// The host the procedures run on, frmFRList; throws when the program has not created it.
TfrmFRList &Host();
} // namespace listreport

// Every procedure sets adsMaster's statement to sql, reopens it under the wait cursor (an SQL
// error is thrown before anything is output) and runs its layout with printer usage
// "DefaultReport". title goes to the memo "HeaderCenter" as it is. preview is the control a
// management report is shown in (the reports window's frPreview; null: a preview window of its
// own). params are bound to the statement's ":name"s (typed: dates as dates). adsMaster stays
// open afterwards.

TReportRun PrintCommissionReport(const QString &sql, const QString &title,
                                 report::PreviewWidget *preview, const net::Params &params = {});
// A PDF into exportFile; no printer needed and no header memo set.
TReportRun PrintTitlesSentToState(const QString &sql, const TReportValues &variables,
                                  const QString &exportFile, const net::Params &params = {});
TReportRun PrintChecksOutgoingList(const QString &sql, const QString &title);
// Prints the list, then closes (action_pending 0, closed today) the cars of the rows whose
// network charges cover the check's amount; the closing runs also when the printer usage
// could not be selected. A failed update is thrown after the print.
TReportRun PrintChecksReceivedLosAndClose(const QString &sql, const QString &title,
                                          const TReportValues &variables);
TReportRun PrintChecksReceivedLosList(const QString &sql, const QString &title,
                                      const TReportValues &variables);
TReportRun PrintChecksReceivedPoolList(const QString &sql, const QString &title,
                                       const TReportValues &variables);
TReportRun PrintInvoiceList(const QString &sql, const QString &title,
                            const TReportValues &variables);
TReportRun PrintAveragesReport(const QString &sql, const QString &title,
                               const TReportValues &variables, report::PreviewWidget *preview,
                               const net::Params &params = {});
TReportRun PrintTimesReport(const QString &sql, const QString &title,
                            const TReportValues &variables, report::PreviewWidget *preview,
                            const net::Params &params = {});
// The still-unpaid invoices of the cars ids (comma-separated integers): printed directly, or
// shown in the preview window frmFRPreview as "Still Unpaid Invoice".
TReportRun PrintStillUnpaidInvoices(const QString &ids, bool directPrint);
// USERNAME is the user's full name.
TReportRun PrintConsolidatedVendorDunmarsh(const QString &sql, const QString &title,
                                           report::PreviewWidget *preview,
                                           const net::Params &params = {});
TReportRun PrintConsolidatedVendorHalvergate(const QString &sql, const QString &title,
                                             report::PreviewWidget *preview,
                                             const net::Params &params = {});
