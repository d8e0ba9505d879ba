#pragma once

// The charges of one car (advance, pool and network charges) in the edit grid, with the
// server's sum of the shown charge type in the grid's footer and the car's "Charges
// Completed?" flag.

#include "frame/frmeditgrid.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class TGridFooter;

namespace data {
class DataSource;
class DBDateEdit;
class LookupComboBinding;
} // namespace data

class TfrmEditCharges : public TfrmEditGrid
{
    Q_OBJECT
public:
    explicit TfrmEditCharges(QWidget *parent = nullptr);
    ~TfrmEditCharges() override;

    // The auto-created form "frmEditCharges"; owner decides its lifetime.
    static TfrmEditCharges *CreateAutoForm(QObject *owner);

    void Execute(int id) override;

    // The sum statement of the footer for a filter condition (empty: all charges); the
    // car's id is the bound parameter "id".
    static QString FooterSql(const QString &condition);

    // --- Components -----------------------------------------------------------------------
    net::Dataset *adsChargeType = nullptr;
    net::Dataset *adsChargeDescriptions = nullptr;
    net::Dataset *adsCar = nullptr;
    data::DataSource *dsCar = nullptr;
    data::DBDateEdit *txtDate = nullptr;
    QComboBox *txtChargeType = nullptr;
    QComboBox *txtChargeDesc = nullptr;
    QLineEdit *txtAmount = nullptr;
    QCheckBox *txtCharges_Done = nullptr;
    TGridFooter *GridFooter = nullptr;

public slots:
    void GridUpdateFooter();
    void btnOkClick();

protected:
    void FormShow() override;
    void BeforeFirstShow() override;

private:
    void buildUi();
    void adsMasterAfterInsert();
    void adsMasterBeforePost();
    // After a scroll, after the rows are read and on a change of CHARGE_TYPE.
    void adsMasterCHARGE_TYPEChange();
    void dsMasterStateChange(const net::Dataset *dataset);
    void FormDestroy();

    bool m_updatingFooter = false;
};

// The form "frmEditCharges" once the program created it; null before.
TfrmEditCharges *frmEditCharges();
