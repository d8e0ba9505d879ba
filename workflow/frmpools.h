#pragma once

// The network's pools in a modal grid: server-side filters (active, all, bad ZIP codes,
// inactive, blank mail), a search on the code, and adding and editing through the pool
// editor.

#include "frame/frmeditgrid.h"

#include <QPointer>

class QLineEdit;
class QPushButton;
class TfrmEditPool;

class TfrmPools : public TfrmEditGrid
{
    Q_OBJECT
public:
    explicit TfrmPools(QWidget *parent = nullptr);
    ~TfrmPools() override;

    // The auto-created form "frmPools"; owner decides its lifetime.
    static TfrmPools *CreateAutoForm(QObject *owner);

    // The pool editor; none given: the program's "frmEditPool". Not owned.
    void SetPoolEditor(TfrmEditPool *editor) { m_editor = editor; }
    TfrmEditPool *PoolEditor() const;

    static QString DeleteQuestion() { return QStringLiteral("Do you want to delete this pool?"); }

    // --- Components -----------------------------------------------------------------------
    QLineEdit *edtFind = nullptr;
    QPushButton *btnAddVendor = nullptr;
    QPushButton *btntDeleteVendor = nullptr;

public slots:
    // A new pool through the editor; on OK the list is read again at the new pool.
    void wwDBNavigator1InsertClick();
    // The current pool in the editor; on OK only its row is read again.
    void GridDblClick();
    void btntDeleteVendorClick();
    void edtFindChange(const QString &text);

protected:
    void AddDefaultFilters() override;
    void FormShow() override;
    void adsMasterAfterInsert();
    void adsMasterCalcFields();

private:
    QPointer<TfrmEditPool> m_editor;
};

// The form "frmPools" once the program created it; null before.
TfrmPools *frmPools();
