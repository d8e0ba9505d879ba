#pragma once

// The report host of invoices: the cars of the id list with their charges and one invoice.

#include "output/frfassignmentbase.h"

class TfrmFRAssignmentInvoice : public TfrmFRAssignmentBase
{
    Q_OBJECT
public:
    explicit TfrmFRAssignmentInvoice(net::IDataTransport *transport = nullptr,
                                     QObject *parent = nullptr);

    // The instance of the run, created at program start as frmFRAssignmentInvoice and reused by
    // every call; owned by owner. The global is cleared when it is destroyed.
    static TfrmFRAssignmentInvoice *CreateAutoForm(QObject *owner);

    void SetInvoiceId(qint64 id);
    qint64 InvoiceId() const { return m_invoiceId; }

    net::Dataset *adsInvoice = nullptr;

protected:
    void PrepareReportData() override;
    void CloseReportData() override;

private:
    qint64 m_invoiceId = 0;
};

extern TfrmFRAssignmentInvoice *frmFRAssignmentInvoice;
