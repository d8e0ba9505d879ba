#include "workflow/frmnotcardata.h"

#include "platform/net/dataset.h"

#include <QAction>

TfrmNotCarData::TfrmNotCarData(QWidget *parent) : TfrmChildCarData(parent)
{
    setObjectName(QStringLiteral("frmNotCarData"));
    setWindowTitle(QStringLiteral("frmNotCarData"));
    // The comments belong to cars: these rows have no CARID, so the comments grid stays
    // empty instead of showing the comments of a car that happens to share the row's id.
    adsTracking->setMaster(adsMaster, QStringLiteral("CARID"), QStringLiteral("id"));
    // Rows that are not cars have no adjuster or pool to write to.
    actSendEmail->setVisible(false);
    actFAX->setVisible(false);
    // Flags and comments belong to cars.
    for (QAction *a : {actAddToWatch, actDeleteWatch, actEditComments}) {
        a->setVisible(false);
        a->setEnabled(false);
    }
}

bool TfrmNotCarData::ActionUpdate_SharedDataset(const QAction *action) const
{
    return action->isEnabled();
}

bool TfrmNotCarData::ActionUpdate_OnlyOne(const QAction *action) const
{
    return action->isEnabled();
}

bool TfrmNotCarData::ActionUpdate_SharedAtLeastOne(const QAction *action) const
{
    return action->isEnabled();
}
