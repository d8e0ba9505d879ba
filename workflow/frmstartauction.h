#pragma once

// The start of a car's auction: its start and close date, reserve and bid increment. For a
// car linked to a partner car that is not sold there, OK also opens the auction in the
// partner system; the car's values and the partner's auction are saved in one server
// operation, so a refusal of the partner system saves nothing.

#include "frame/frmeditdata.h"

#include <QList>

class QLineEdit;
class QPushButton;

namespace data {
class DBDateEdit;
}

class TfrmStartAuction : public TfrmEditData
{
    Q_OBJECT
public:
    explicit TfrmStartAuction(QWidget *parent = nullptr);
    ~TfrmStartAuction() override;

    // The auto-created form "frmStartAuction"; owner decides its lifetime.
    static TfrmStartAuction *CreateAutoForm(QObject *owner);

    // The close date of a day button (tag: 1, 2, 3, 5 or 7 days).
    void DayButtonClick(int days);

    net::Dataset *adsStartAuction = nullptr;

    data::DBDateEdit *dtOpen = nullptr;
    data::DBDateEdit *dtClose = nullptr;
    QList<QPushButton *> DayButtons;
    QLineEdit *txtReserve = nullptr;
    QLineEdit *txtBidIncrement = nullptr;

    static QString FailurePrefix()
    {
        return QStringLiteral("Attempt to start an auction failed with an error: ");
    }

protected:
    bool Validate() override;
    void PostOrCancel(int modalResult) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    // True when OK opens the auction in the partner system: the car is linked to a partner
    // car that is not sold there.
    bool partnerCall() const;
    void editCar();
};

// The form "frmStartAuction" once the program created it; null before.
TfrmStartAuction *frmStartAuction();
