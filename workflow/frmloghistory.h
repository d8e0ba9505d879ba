#pragma once

// The change log of one car and its comments, charges, checks and invoices, newest first,
// narrowed by table and operation; it changes nothing.

#include "frame/frmeditdata.h"

class QComboBox;
class QPlainTextEdit;
class QSplitter;

namespace data {
class DataSource;
class DBGrid;
} // namespace data

class TfrmLogHistory : public TfrmEditData
{
    Q_OBJECT
public:
    explicit TfrmLogHistory(QWidget *parent = nullptr);
    ~TfrmLogHistory() override;

    // The auto-created form "frmLogHistory"; owner decides its lifetime.
    static TfrmLogHistory *CreateAutoForm(QObject *owner);

    // The change-log statement of the car. operations and types are the quoted value lists
    // of the two drop-down lists, pasted as they stand (they are the program's own).
    static QString HistorySql(const QString &operations, const QString &types, qint64 carId);

    // Reads the change log again with the chosen type and operation.
    void RefreshHistory();

    // --- Components -----------------------------------------------------------------------
    QComboBox *cmbType = nullptr;
    QComboBox *cmbOper = nullptr;
    QSplitter *splHistory = nullptr;
    data::DBGrid *gridHistory = nullptr;
    QPlainTextEdit *memNotes = nullptr;
    net::Dataset *adsTransLog = nullptr;
    data::DataSource *dsTransLog = nullptr;

protected:
    // After the car is read: both lists to "All" and the log read.
    void RefreshData() override;
    void AfterClose() override;

private:
    void buildUi();
};

// The form "frmLogHistory" once the program created it; null before.
TfrmLogHistory *frmLogHistory();
