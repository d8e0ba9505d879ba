/*
 * Creates the list report host. CreateAutoForm keeps the global frmFRList pointing at its instance
 * until that instance is destroyed.
 */
#include "output/frflist.h"

TfrmFRList *frmFRList = nullptr;

TfrmFRList::TfrmFRList(net::IDataTransport *transport, QObject *parent)
    : TfrmFRBase(transport, parent)
{
    setObjectName(QStringLiteral("frmFRList"));
}

TfrmFRList *TfrmFRList::CreateAutoForm(QObject *owner)
{
    auto *form = new TfrmFRList(nullptr, owner);
    frmFRList = form;
    QObject::connect(form, &QObject::destroyed, [form] {
        if (frmFRList == form)
            frmFRList = nullptr;
    });
    return form;
}
