#pragma once

// The dialog in which a network user chooses the pool that picks up and stores a new car:
// where the car stands, and the network's active pools by their distance from it. OK gives
// the car its pool and, for a pool connected to the partner system and when the user wants
// it, sends the assignment to the pool electronically, both in one server operation.

#include "frame/frmeditdata.h"

#include <QVariant>

class QComboBox;
class QLabel;
class QToolButton;

namespace data {
class DataSource;
class DBGrid;
} // namespace data

class TfrmAssignToPool : public TfrmEditData
{
    Q_OBJECT
public:
    explicit TfrmAssignToPool(QWidget *parent = nullptr);
    ~TfrmAssignToPool() override;

    // The auto-created form "frmAssignToPool"; owner decides its lifetime.
    static TfrmAssignToPool *CreateAutoForm(QObject *owner);

    // The car's POOL_ID as the dialog left it: the pool chosen after OK, null before.
    QVariant AssignedPoolId() const { return m_assignedPoolId; }

    // Sorts the pools by code (the "..." button), or by distance, nearest first and unknown
    // distances last; the first pool becomes the car's pool.
    void SortPools(bool byCode);

    // The pools of the user's network (read once per run) and the assignment operation.
    net::Dataset *adsPool = nullptr;
    data::DataSource *dsPool = nullptr;
    net::Dataset *adsSendToPool = nullptr;

    QComboBox *lcbPool = nullptr;
    QToolButton *btnSortByCode = nullptr;
    data::DBGrid *gridPools = nullptr;

protected:
    void BeforeFirstShow() override;
    void RefreshData() override;
    bool Validate() override;
    void PostOrCancel(int modalResult) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    QLabel *valueLabel(const char *name, const char *field);
    void adsPoolCalcFields(net::Dataset &pool);
    void poolChanged();
    void reloadCombo();
    void lcbPoolActivated(int index);
    void warnAboutDistances();

    QVariant m_assignedPoolId;
    bool m_syncing = false;
};

// The form "frmAssignToPool" once the program created it; null before.
TfrmAssignToPool *frmAssignToPool();
