/*
 * Holds the pool and auction actions of the car list. It registers the three dialog factories,
 * runs the assign-to-pool dialog, and writes the assignment PDF and faxes it to the pool. For each
 * selected row it attaches the pool report to that row's mail recipient, and it installs the Start
 * Auction and Award a Car actions with their enable tests. Reports go through the shared
 * frmFRAssignmentBase host: SetAssignmentIds must come before each ExecuteReport. PDFs go to the
 * run's temp folder, named by control number. On report failures the gathered mail recipients are
 * cleared, so nothing is sent.
 */
#include "workflow/poolauction.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/debuglog.h"
#include "frame/ucl/runfolders.h"
#include "output/email.h"
#include "output/frfassignmentbase.h"
#include "platform/mail/faxaddress.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/carlistmail.h"
#include "workflow/frmassigntopool.h"
#include "workflow/frmawardcar.h"
#include "workflow/frmchildcardata.h"
#include "workflow/frmstartauction.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMenu>

// Warnings and worse are logged by default.
Q_LOGGING_CATEGORY(lcPoolAuction, "fendrake.workflow.poolauction", QtWarningMsg)

namespace {

QString errorText(const std::exception &e)
{
    // net::Error carries its own text. Any other exception shows what() read as UTF-8.
    if (const auto *n = dynamic_cast<const net::Error *>(&e))
        return n->text();
    return QString::fromUtf8(e.what());
}

void showError(TfrmChildCarData &list, const QString &text)
{
    formMessages().error(&list, list.windowTitle(), text);
}

// The row's car id (the car of a check or invoice row too).
QVariant carKey(const TfrmChildCarData &list)
{
    // Reads the master row's key field, named by EditKeyFieldName.
    return list.adsMaster->fieldByName(list.EditKeyFieldName()).value();
}

bool detailEmpty(const TfrmChildCarData &list, QStringView field)
{
    const net::Field *f = list.adsDetail->findField(field);
    // A field the detail rows lack counts as empty, just like a null field.
    return !f || f->isNull();
}

bool detailReady(const TfrmChildCarData &list)
{
    return list.adsDetail->isActive() && !list.adsDetail->isEmpty();
}

} // namespace

void poolauction::RegisterForms(
    const std::function<void(const QString &, std::function<QObject *(QObject *)>)>
        &registerFactory)
{
    // The names match the forms' getters. Each factory builds the auto form under owner.
    registerFactory(QStringLiteral("frmAssignToPool"), [](QObject *owner) -> QObject * {
        return TfrmAssignToPool::CreateAutoForm(owner);
    });
    registerFactory(QStringLiteral("frmStartAuction"), [](QObject *owner) -> QObject * {
        return TfrmStartAuction::CreateAutoForm(owner);
    });
    registerFactory(QStringLiteral("frmAwardCar"), [](QObject *owner) -> QObject * {
        return TfrmAwardCar::CreateAutoForm(owner);
    });
}

bool poolauction::RunAssignToPool(qint64 carId)
{
    TfrmAssignToPool *dialog = frmAssignToPool();
    if (!dialog)
        return false;
    // False both when the dialog cannot be had and when it closes without OK.
    return dialog->Execute(carId, false) == TfrmEditBase::mrOk;
}

QVariant poolauction::AssignedPoolId()
{
    TfrmAssignToPool *dialog = frmAssignToPool();
    // An invalid QVariant when there is no dialog.
    return dialog ? dialog->AssignedPoolId() : QVariant();
}

TEmail &poolauction::ListEmail(TfrmChildCarData &list)
{
    if (list.Email1)
        return *list.Email1;
    if (auto *email = list.findChild<TEmail *>(QStringLiteral("Email1")))
        return *email;
    // Created only when neither the member nor a child named Email1 exists. The object name lets
    // later calls find it through findChild, since Email1 itself is not set.
    auto *email = new TEmail(&list);
    email->setObjectName(QStringLiteral("Email1"));
    email->ShowDialog = true;
    email->TruncAttFN = false;
    return *email;
}

QString poolauction::SendAssignmentToPool(TfrmChildCarData &list, qint64 carId,
                                          const QVariant &ctrlNum, const QVariant &poolId,
                                          TEmail &email)
{
    TfrmFRAssignmentBase *host = frmFRAssignmentBase;
    // Without the report host, nothing is written and nothing is faxed.
    if (!host)
        return {};
    const QString pdf = AssignmentPdfPath(ctrlNum);
    QFile::remove(pdf);
    const QDir reports(TdmMain::GetReportsFolder());
    host->SetAssignmentIds(carId);
    try {
        // The network report runs first. A failure is shown, but the pool report is still
        // attempted.
        host->ExecuteReport({reports.filePath(kNetworkReport)}, true, {}, {}, {}, nullptr,
                            QString(), true);
    } catch (const std::exception &e) {
        showError(list, errorText(e));
    }
    QString written;
    try {
        written = host->ExecuteReport({reports.filePath(kPoolReport)}, true, {}, {}, {}, nullptr,
                                      pdf, false)
                      .exportedFile;
    } catch (const std::exception &e) {
        showError(list, errorText(e));
    }
    // Without an exported file there is nothing to fax, and empty text is returned.
    if (written.isEmpty() || !QFile::exists(written))
        return {};

    QString fax;
    try {
        fax = dmMain()->GetRowValues({QStringLiteral("pool_fax")}, QStringLiteral("nw_pool"),
                                     poolId.toLongLong());
    } catch (const std::exception &e) {
        showError(list, errorText(e));
        // When the fax number cannot be read, the written copy is still returned after the error
        // is shown.
        return written;
    }
    // Nothing goes to the bare fax gateway: a pool without a fax number, or a network
    // without a fax suffix, is told to the user instead.
    if (mail::faxDigits(fax).isEmpty() || TEmail::UserFaxSuffix().trimmed().isEmpty()) {
        formMessages().warning(&list, list.windowTitle(),
                               QStringLiteral("The pool has no fax number (or the network no fax "
                                              "gateway): the assignment was not faxed to the "
                                              "pool.\r\nIts copy is %1")
                                   .arg(QDir::toNativeSeparators(written)));
        return written;
    }
    list.FaxMode = true;
    email.ClearMessage();
    email.PrepareFax(fax, written, QStringLiteral("Salvage Assignment #: ") + ctrlNum.toString());
    // A failed send is shown only when it has error text. The copy's path is returned either way.
    if (email.SendMail() != 0 && !email.LastErrorText().isEmpty())
        showError(list, email.LastErrorText());
    return written;
}

QString poolauction::AssignmentPdfPath(const QVariant &ctrlNum)
{
    // The run's own folder (0700), never a shared one.
    return QDir(ucl::RunTempFolder()).filePath(QStringLiteral("%1.pdf").arg(ctrlNum.toLongLong()));
}

void poolauction::CollectPoolMail(TfrmChildCarData &list, int kind)
{
    TfrmFRAssignmentBase *host = frmFRAssignmentBase;
    const QDir reports(TdmMain::GetReportsFolder());
    QStringList failed;
    const TForEachResult done =
        list.ForEachSelectedRow(QStringLiteral("Assignment report %d of %d"), true, [&] {
            carlistmail::MailRecipient *recipient = list.CurrentRowRecipient(kind);
            // Rows without a recipient are skipped and do not count as failures.
            if (!recipient)
                return;
            const qint64 carId = list.adsMaster->fieldByName(u"ID").asInteger();
            const QVariant ctrlNum = list.adsMaster->fieldByName(u"CTRL_NUM").value();
            // A file left by an earlier run must never go out as this car's copy.
            const QString pdf = AssignmentPdfPath(ctrlNum);
            QFile::remove(pdf);
            QString written;
            // Kept when there is no host or when the export returns no file without throwing.
            QString why = QStringLiteral("no report was written");
            if (host) {
                try {
                    host->SetAssignmentIds(carId);
                    written = host->ExecuteReport({reports.filePath(kPoolReport)}, true, {}, {}, {},
                                                  nullptr, pdf, false)
                                  .exportedFile;
                } catch (const std::exception &e) {
                    why = errorText(e);
                }
            }
            if (written.isEmpty() || !QFileInfo(written).isFile()) {
                qCWarning(lcPoolAuction) << "pool report failed for car" << carId << why;
                // Each failure is listed as "control number: reason".
                failed << QStringLiteral("%1: %2").arg(ctrlNum.toString(), why);
                return;
            }
            // Added once, so a path that is already attached is not duplicated.
            if (!recipient->Attachments.contains(written))
                recipient->Attachments << written;
        });
    if (!done) {
        // A failed pass over the rows drops every gathered recipient, so no partial mailing goes
        // out.
        carlistmail::MailRecipients().clear();
        showError(list, done.Error);
        return;
    }
    if (!failed.isEmpty()) {
        // A single failed car also clears all recipients, as the message says.
        carlistmail::MailRecipients().clear();
        showError(list, QStringLiteral("The assignment report could not be made for these cars, "
                                       "so nothing was sent:\r\n%1")
                            .arg(failed.join(QStringLiteral("\r\n"))));
    }
}

bool poolauction::CanStartAuction(const TfrmChildCarData &list, const QAction *action)
{
    // Enabled for exactly one row whose detail is loaded and has no sale date.
    return list.ActionUpdate_OnlyOne(action) && detailReady(list) &&
           detailEmpty(list, u"SALE_DATE");
}

void poolauction::StartAuction(TfrmChildCarData &list)
{
    TfrmStartAuction *dialog = frmStartAuction();
    // Returns quietly when the dialog is missing or the list has no rows.
    if (!dialog || !list.adsMaster->isActive() || list.adsMaster->isEmpty())
        return;
    // The partner car id is 0 when the detail rows are not ready, which skips the status check.
    const qint64 partnerCar =
        detailReady(list) ? list.adsDetail->fieldByName(u"QV_CARID").asInteger() : 0;
    if (partnerCar >= 1) {
        net::Params p;
        p.setValue(QStringLiteral("carid"), partnerCar, net::FieldType::Integer);
        bool number = false;
        const int status =
            dmMain()
                ->QueryRowValues(QStringLiteral("select qa_status from cars where carid=:carid"), p)
                .toInt(&number);
        // The partner car must have qa_status 2. A result that is not a number is refused as well.
        if (!number || status != 2) {
            formMessages().information(&list, list.windowTitle(), kPartnerStatusRefusal);
            return;
        }
    }
    // A car on legal hold goes to auction only when the user says so again.
    const net::Field *held = detailReady(list) ? list.adsDetail->findField(u"LEGAL_HOLD") : nullptr;
    // Only the value 1 counts as a hold. Declining the confirmation ends the action.
    if (held && held->asInteger() == 1 &&
        !formMessages().confirm(
            &list, QStringLiteral("Legal Hold"),
            QStringLiteral("This car is on legal hold.\n\nStart an auction for it anyway?")))
        return;
    // The current row is refreshed only when the dialog closes with OK.
    if (dialog->Execute(carKey(list), false) == TfrmEditBase::mrOk)
        list.RefreshCurrentRow();
}

bool poolauction::CanAwardCar(const TfrmChildCarData &list, const QAction *action)
{
    // Enabled for one row whose auction has started and which has no sale date.
    return list.ActionUpdate_OnlyOne(action) && detailReady(list) &&
           !detailEmpty(list, u"AUCTION_START_DATE") && detailEmpty(list, u"SALE_DATE");
}

void poolauction::AwardCar(TfrmChildCarData &list)
{
    TfrmAwardCar *dialog = frmAwardCar();
    if (!dialog || !list.adsMaster->isActive() || list.adsMaster->isEmpty())
        return;
    // The row is refreshed only after OK, as with Start Auction.
    if (dialog->Execute(carKey(list), false) == TfrmEditBase::mrOk)
        list.RefreshCurrentRow();
}

void poolauction::InstallAuctionActions(TfrmChildCarData &list, bool startVisible,
                                        bool awardVisible)
{
    TfrmChildCarData *w = &list;
    // Wraps each step so that an exception becomes an error message on the list instead of leaving
    // the action's slot.
    const auto run = [w](void (*step)(TfrmChildCarData &)) {
        try {
            step(*w);
        } catch (const std::exception &e) {
            showError(*w, errorText(e));
        }
    };
    // Their place in the Action menu is before legal hold.
    QAction *before = w->actSetLegalHold;
    QAction *start =
        w->AddListAction(QStringLiteral("actStartAuction"), QStringLiteral("Start Auction..."),
                         QString(), 0, [run] { run(&StartAuction); });
    // The enable test is evaluated through the list's action update, using the checks above.
    w->SetActionUpdate(start, [w, start] { return CanStartAuction(*w, start); });
    start->setVisible(startVisible);
    w->MainMenu1->insertAction(before, start);
    // Stored on the list so other code can reach the actions by their members.
    w->actStartAuction = start;
    QAction *award =
        w->AddListAction(QStringLiteral("actAwardCar"), QStringLiteral("Award a Car..."), QString(),
                         0, [run] { run(&AwardCar); });
    w->SetActionUpdate(award, [w, award] { return CanAwardCar(*w, award); });
    award->setVisible(awardVisible);
    w->MainMenu1->insertAction(before, award);
    w->actAwardCar = award;
}
