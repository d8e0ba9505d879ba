#pragma once

// The award of a car's auction: sale amount, buyer, the buyer's date and the award date. On
// OK the award can be mailed to the pool's addresses. A car without a pool has no award.

#include "frame/frmeditdata.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TEmail;

namespace data {
class DBDateEdit;
}

class TfrmAwardCar : public TfrmEditData
{
    Q_OBJECT
public:
    explicit TfrmAwardCar(QWidget *parent = nullptr);
    ~TfrmAwardCar() override;

    // The auto-created form "frmAwardCar"; owner decides its lifetime.
    static TfrmAwardCar *CreateAutoForm(QObject *owner);

    // Refuses a car without a pool with a message (mrCancel); else the dialog's result.
    int Execute(const QVariant &key, bool isNew) override;

    static QString NoPoolText()
    {
        return QStringLiteral("This car has no pool yet. Assign it to a pool before you award it.");
    }

    // The mail component of the award mail; the data module's Email_ToSend unless set.
    void SetEmail(TEmail *email) { m_email = email; }

    net::Dataset *adsBuyers = nullptr;

    QLineEdit *edtSaleAmount = nullptr;
    QComboBox *cmbBuyerName = nullptr;
    QLineEdit *edtBuyerAddress = nullptr;
    QLineEdit *edtBuyerCity = nullptr;
    QLineEdit *edtBuyerState = nullptr;
    QLineEdit *edtBuyerZip = nullptr;
    QPushButton *btnBuyerZip = nullptr;
    QLineEdit *edtBuyerPhone = nullptr;
    data::DBDateEdit *dtBuyerDate = nullptr;
    data::DBDateEdit *dtAwardDate = nullptr;
    QPushButton *btnBuyersList = nullptr;
    QPushButton *btnAddToBuyersList = nullptr;
    QGroupBox *grpSendEmail = nullptr;
    QCheckBox *cbxPoolEmail = nullptr;
    QCheckBox *cbxPoolManagerEmail = nullptr;

protected:
    void RefreshData() override;
    void PostOrCancel(int modalResult) override;

private:
    void buildUi();
    void openBuyers();
    void mailAward();

    TEmail *m_email = nullptr;
};

// The form "frmAwardCar" once the program created it; null before.
TfrmAwardCar *frmAwardCar();
