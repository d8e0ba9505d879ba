#include "output/frflist.h"

TfrmFRList *frmFRList = nullptr;

TfrmFRList::TfrmFRList(net::IDataTransport *transport, QObject *parent)
    : TfrmFRBase(transport, parent)
{
    setObjectName(QStringLiteral("frmFRList"));
}
