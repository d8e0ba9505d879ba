#pragma once

// The report host of list reports: the caller puts its own statement into adsMaster.

#include "output/frfbase.h"

// The caller sets adsMaster's statement and reopens it before each run; adsMaster stays open
// after the run, so the caller can walk the rows it printed.
class TfrmFRList : public TfrmFRBase
{
    Q_OBJECT
public:
    explicit TfrmFRList(net::IDataTransport *transport = nullptr, QObject *parent = nullptr);

    // The instance of the run, created at program start as frmFRList and reused by every call;
    // owned by owner. The global is cleared when it is destroyed.
    static TfrmFRList *CreateAutoForm(QObject *owner);
};

extern TfrmFRList *frmFRList;
