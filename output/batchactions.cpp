#include "output/batchactions.h"

#include "frame/dmmain.h"
#include "frame/frmmain.h"
#include "frame/ucl/widgets.h"
#include "output/batchprint.h"
#include "platform/net/dataset.h"

#include <QAction>

#include <limits>

namespace {

const QString kChecksCaption = QStringLiteral("Generate Checks");
const QString kInvoicesCaption = QStringLiteral("Generate Invoices");

TdmMain &dataModule()
{
    TdmMain *dm = dmMain();
    if (!dm)
        throw EBatchError(QStringLiteral("The program is not connected to the server."));
    return *dm;
}

void reopen(net::Dataset &batch, const QString &param, int type)
{
    const ucl::WaitCursor wait;
    batch.close();
    batch.setParam(param, type, net::FieldType::Integer);
    batch.open();
    batch.first();
}

// The highest number a check batch has given a check that the user's network sees.
qint64 highestCheckNumber()
{
    return dataModule().QueryInteger(QStringLiteral(
        "select max(to_number(num)) from nw_check where incoming = 0 and reference = num "
        "and translate(num, '0123456789', '0000000000') = rpad('0', length(num), '0')"));
}

// The checks the batch of the type must print, counted without the joins of the batch.
qint64 checksToPrint(int checkType)
{
    net::Params params;
    params.setValue(QStringLiteral("check_type"), checkType, net::FieldType::Integer);
    return dataModule().QueryInteger(
        QStringLiteral("select count(*) from nw_check where reference is null and "
                       "check_type = :check_type and incoming = 0"),
        params);
}

} // namespace

namespace batch {

QList<int> CheckTypesOfTag(int tag)
{
    switch (tag) {
    case 1:
    case 2:
    case 3:
        return {tag};
    case 4:
        return {2, 3, 1};
    default:
        return {};
    }
}

QList<int> InvoiceTypesOfTag(int tag)
{
    if (tag >= 1 && tag <= 4)
        return {tag};
    if (tag == 5)
        return {1, 2, 3, 4};
    return {};
}

std::optional<int> ParseCheckNumber(const QString &text)
{
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok);
    if (!ok || number <= 0 || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

} // namespace batch

bool itmChecksAdvanceChargesClick(TfrmMain &main, int tag)
{
    const QList<int> types = batch::CheckTypesOfTag(tag);
    if (types.isEmpty())
        return false;
    TBatchUi &ui = batchUi();
    QString answer;
    if (!ui.askText(kChecksCaption, QStringLiteral("Please enter starting check number"), answer))
        return false;
    const std::optional<int> number = batch::ParseCheckNumber(answer);
    if (!number) {
        ui.error(kChecksCaption, QStringLiteral("You did not enter valid check #"));
        return false;
    }
    const qint64 highest = highestCheckNumber();
    if (*number <= highest &&
        !ui.confirm(kChecksCaption,
                    QStringLiteral("Check # %1 is not above the highest check # already printed "
                                   "(%2). Do you want to print the checks from %1 on?")
                        .arg(*number)
                        .arg(highest)))
        return false;
    main.NextCheckNumber = *number;

    for (const int type : types) {
        net::Dataset &rows = *main.adsCheckBatch;
        reopen(rows, QStringLiteral("check_type"), type);
        const qint64 expected = checksToPrint(type);
        if (expected != rows.recordCount()) {
            ui.error(kChecksCaption,
                     QStringLiteral("The batch lists %1 of the %2 checks of type %3 to print. No "
                                    "check of that type was printed.")
                         .arg(rows.recordCount())
                         .arg(expected)
                         .arg(type));
            return false;
        }
        int next = main.NextCheckNumber;
        const TBatchResult result = PrintCheckBatch(rows, type, next);
        main.NextCheckNumber = next;
        if (result.failed)
            return false;
    }
    ui.information(kChecksCaption, QStringLiteral("Finished generating checks"));
    return true;
}

bool itmInvoicesAdvanceChargesClick(TfrmMain &main, int tag)
{
    const QList<int> types = batch::InvoiceTypesOfTag(tag);
    if (types.isEmpty())
        return false;
    TBatchUi &ui = batchUi();
    for (const int type : types) {
        net::Dataset &rows = *main.adsInvoiceBatch;
        reopen(rows, QStringLiteral("invoice_type"), type);
        if (PrintInvoiceBatch(rows, type).failed)
            return false;
    }
    ui.information(kInvoicesCaption, QStringLiteral("Finished generating invoices"));
    return true;
}

void InstallBatchActions(TfrmMain &main)
{
    for (QAction *action : {main.actOutgoingChecksAdvance, main.actOutgoingChecksLOS,
                            main.actOutgoingChecksProceeds, main.actOutgoingChecksAll})
        QObject::connect(action, &QAction::triggered, &main, [&main, action] {
            itmChecksAdvanceChargesClick(main, action->data().toInt());
        });
    for (QAction *action :
         {main.actOutgoingInvoiceAdvance, main.actOutgoingInvoiceCredit, main.actOutgoingInvoiceLOS,
          main.actOutgoingInvoiceCancellation, main.actOutgoingInvoiceAll})
        QObject::connect(action, &QAction::triggered, &main, [&main, action] {
            itmInvoicesAdvanceChargesClick(main, action->data().toInt());
        });
}
