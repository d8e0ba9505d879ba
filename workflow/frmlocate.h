#pragma once

// The Locate tab: finds any car of the user's networks, open or closed, by searching on the
// server. It starts empty; every search reads the matching rows of vw_nw_locate under the
// network clause, each typed value bound.

#include "workflow/frmcartabs.h"

class TfrmLocate : public TfrmCarTab
{
    Q_OBJECT
public:
    explicit TfrmLocate(QWidget *parent = nullptr);

    // Tag 30 searches the licence plate; other tags are the car list's.
    void ApplySearchByTag(int tag, const QString &value, const QString &value2) override;

    void itmYearMakeModelClick();
    void itmInvoiceNumClick();
    void itmCheckNumClick();
    void itmNewNotesClick();
    void itmLegalHoldClick();

    QAction *itmLicensePlate = nullptr;
    QAction *itmYearMakeModel = nullptr;
    QAction *itmInvoiceNum = nullptr;
    QAction *itmCheckNum = nullptr;
    QAction *itmNewNotes = nullptr;
    QAction *itmLegalHold = nullptr;

protected:
    // The list starts empty: its columns were given their widths before any row. Each
    // search's rows widen them to show the numbers, VINs and dates whole.
    void adsMasterAfterOpen() override;

private:
    // The text typed into the filter dialog's text page; empty on Cancel.
    QString askText(const QString &prompt);
};
