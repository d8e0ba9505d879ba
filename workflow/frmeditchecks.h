#pragma once

// The checks of one car (incoming and outgoing) in the edit grid: the amount calculator
// of outgoing checks and the offer of the outgoing check that matches a new incoming one.

#include "frame/frmeditgrid.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace data {
class DBDateEdit;
}

class TfrmEditChecks : public TfrmEditGrid
{
    Q_OBJECT
public:
    explicit TfrmEditChecks(QWidget *parent = nullptr);
    ~TfrmEditChecks() override;

    // The auto-created form "frmEditChecks"; owner decides its lifetime.
    static TfrmEditChecks *CreateAutoForm(QObject *owner);

    // The name shown for a check type; empty for another type.
    static QString CheckTypeName(qint64 type);

    static QString OutgoingQuestion() { return QStringLiteral("Is it outgoing check?"); }
    static QString OfferQuestion()
    {
        return QStringLiteral("You just entered incoming check. Do you want to enter "
                              "corresponding outgoing check?");
    }
    static QString NoSalePriceWarning()
    {
        return QStringLiteral("Sale price is either blank or 0 for this assignment. Calculated "
                              "procceds/loss on sale check amount will be incorrect. Please "
                              "enter correct sale price first.");
    }
    static QString UnknownTypeMessage()
    {
        return QStringLiteral("Can not calculate amount for specified check type");
    }

    // --- Components -----------------------------------------------------------------------
    QLineEdit *txtCheckNum = nullptr;
    data::DBDateEdit *txtDate = nullptr;
    QLineEdit *txtAmount = nullptr;
    QLineEdit *txtReference = nullptr;
    QPlainTextEdit *txtMemo = nullptr;
    QButtonGroup *rgIncoming = nullptr;
    QComboBox *cmbCheckType = nullptr;
    QPushButton *btnCalcCheckAmount = nullptr;

public slots:
    void btnCalcCheckAmountClick();

protected:
    void FormShow() override;

private:
    void buildUi();
    void adsMasterBeforeInsert();
    void adsMasterAfterInsert();
    void adsMasterBeforePost();
    void adsMasterAfterPost();
    void adsMasterCalcFields();
    qint64 NetworkId() const;

    // The row being inserted is an outgoing check.
    bool m_outgoing = false;
    // The row just posted was a new incoming check.
    bool m_offer = false;
};

// The form "frmEditChecks" once the program created it; null before.
TfrmEditChecks *frmEditChecks();
