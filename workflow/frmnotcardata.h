#pragma once

// The base of the list tabs whose rows are not cars (checks, invoices, pools, vendors): the
// car list window without the car-only actions, and with the shared enabling rules turned
// off so that each action keeps the enabled state its tab gives it.

#include "workflow/frmchildcardata.h"

class TfrmNotCarData : public TfrmChildCarData
{
    Q_OBJECT
public:
    explicit TfrmNotCarData(QWidget *parent = nullptr);

    // The shared rules do nothing here: an action wired to them keeps its own state.
    // (A rule hands back the action's current state.)
    bool ActionUpdate_SharedDataset(const QAction *action) const;
    bool ActionUpdate_OnlyOne(const QAction *action) const;
    bool ActionUpdate_SharedAtLeastOne(const QAction *action) const;
};
