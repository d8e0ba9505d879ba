/*
 * Adds one invoice to the car report data, chosen by its own id rather than by the car rows;
 * CreateAutoForm keeps the run's shared instance in a global.
 */
#include "output/frfassignmentinvoice.h"

#include "platform/net/dataset.h"

TfrmFRAssignmentInvoice *frmFRAssignmentInvoice = nullptr;

TfrmFRAssignmentInvoice::TfrmFRAssignmentInvoice(net::IDataTransport *transport, QObject *parent)
    : TfrmFRAssignmentBase(transport, parent)
{
    setObjectName(QStringLiteral("frmFRAssignmentInvoice"));
    adsInvoice = AddDataset(QStringLiteral("adsInvoice"));
    adsInvoice->setSql(QStringLiteral(" select * from nw_invoice where id = :invoice_id"));
    // Setting invoice_id to 0 gives the statement a value before any invoice is chosen.
    SetInvoiceId(0);
}

void TfrmFRAssignmentInvoice::SetInvoiceId(qint64 id)
{
    RefuseWhileRunning();
    m_invoiceId = id;
    // With no master, the id is bound directly as an integer parameter and is read at the next
    // reopen.
    adsInvoice->setParam(QStringLiteral("invoice_id"), id, net::FieldType::Integer);
}

void TfrmFRAssignmentInvoice::PrepareReportData()
{
    TfrmFRAssignmentBase::PrepareReportData();
    ReopenDataset(adsInvoice);
}

void TfrmFRAssignmentInvoice::CloseReportData()
{
    TfrmFRAssignmentBase::CloseReportData();
    adsInvoice->close();
}

TfrmFRAssignmentInvoice *TfrmFRAssignmentInvoice::CreateAutoForm(QObject *owner)
{
    auto *form = new TfrmFRAssignmentInvoice(nullptr, owner);
    frmFRAssignmentInvoice = form;
    QObject::connect(form, &QObject::destroyed, [form] {
        if (frmFRAssignmentInvoice == form)
            frmFRAssignmentInvoice = nullptr;
    });
    return form;
}
