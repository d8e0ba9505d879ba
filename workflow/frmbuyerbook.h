#pragma once

// The network's buyer book: the buyers of cars, kept in a modal grid and picked from by the
// car editor and the award dialog.

#include "workflow/frmlookupbook.h"

class TfrmBuyerBook : public TfrmLookupBook
{
    Q_OBJECT
public:
    explicit TfrmBuyerBook(QWidget *parent = nullptr);
    ~TfrmBuyerBook() override;

    // The auto-created form "frmBuyerBook"; owner decides its lifetime.
    static TfrmBuyerBook *CreateAutoForm(QObject *owner);

    QLineEdit *edPhoneBusiness = nullptr;
};

// The form "frmBuyerBook" once the program created it; null before.
TfrmBuyerBook *frmBuyerBook();
