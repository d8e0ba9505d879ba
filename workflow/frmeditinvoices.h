#pragma once

// The invoices of one car (incoming and outgoing) in the edit grid: the amount calculator,
// and the print menu that shows the current invoice with the report of its type or the
// car's remaining balance.

#include "frame/frmeditgrid.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class TqvSpeedButton;

namespace data {
class DBDateEdit;
}

class TfrmEditInvoices : public TfrmEditGrid
{
    Q_OBJECT
public:
    explicit TfrmEditInvoices(QWidget *parent = nullptr);
    ~TfrmEditInvoices() override;

    // The auto-created form "frmEditInvoices"; owner decides its lifetime.
    static TfrmEditInvoices *CreateAutoForm(QObject *owner);

    // The name shown for an invoice type; empty for another type.
    static QString InvoiceTypeName(qint64 type);

    static QString OutgoingQuestion() { return QStringLiteral("Is it outgoing invoice?"); }
    static QString MissingNumberWarning() { return QStringLiteral("Please enter invoice#."); }
    static QString UnknownTypeMessage()
    {
        return QStringLiteral("Can not calculate amount for specified invoice type");
    }

    // --- Components -----------------------------------------------------------------------
    QLineEdit *txtInvoiceNum = nullptr;
    data::DBDateEdit *dtInvoiceDate = nullptr;
    QComboBox *cmbInvoiceType = nullptr;
    QLineEdit *txtAmount = nullptr;
    QButtonGroup *rgIncoming = nullptr;
    QPushButton *btnCalcInvoiceAmt = nullptr;
    QPlainTextEdit *txtMemo = nullptr;
    TqvSpeedButton *btnPrintInvoice = nullptr;
    QMenu *popInvoice = nullptr;
    QAction *actPrintInvoice = nullptr;
    QAction *itmAdvanceChargesInvoice = nullptr;
    QAction *itmLossOnSaleInvoice = nullptr;
    QAction *itmCancellationInvoice = nullptr;
    QAction *itmFinalInvoice = nullptr;
    QAction *StillUnpaidInvoice1 = nullptr;

public slots:
    void btnCalcInvoiceAmtClick();
    void actPrintInvoiceUpdate();
    // Shows the current invoice with the report of its type, titled with the item's caption.
    void actPrintInvoiceExecute(QAction *item);
    void StillUnpaidInvoice1Click();

protected:
    void FormShow() override;

private:
    void buildUi();
    void adsMasterBeforeInsert();
    void adsMasterAfterInsert();
    void adsMasterBeforePost();
    void adsMasterAfterPost();
    void adsMasterCalcFields();
    // NUM, DATE_TIME, AMOUNT, INVOICE_TYPE_MEMO first.
    void arrangeColumns();
    // The number of an outgoing invoice is the server's: shown, never typed.
    void followDirection();
    // The current row is stored on the server as shown (not being entered or changed).
    bool currentRowPosted() const;

    // The row being inserted is an outgoing invoice.
    bool m_outgoing = false;
};

// The form "frmEditInvoices" once the program created it; null before.
TfrmEditInvoices *frmEditInvoices();
