#pragma once

// One pool (a salvage yard of the network): its yard, company, mail addresses and how it
// wants to be reached. Opened from the pool list and from the Pools and Vendors tabs.

#include "frame/frmeditdata.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TfrmEditPool : public TfrmEditData
{
    Q_OBJECT
public:
    explicit TfrmEditPool(QWidget *parent = nullptr);
    ~TfrmEditPool() override;

    // The auto-created form "frmEditPool"; owner decides its lifetime.
    static TfrmEditPool *CreateAutoForm(QObject *owner);

    // --- Components -----------------------------------------------------------------------
    QLineEdit *txtCode = nullptr;
    QLineEdit *txtPoolName = nullptr;
    QLineEdit *txtPoolCity = nullptr;
    QLineEdit *txtPoolState = nullptr;
    QLineEdit *txtPoolZip = nullptr;
    QPushButton *btnZipDecode = nullptr;
    QPlainTextEdit *memPoolComments = nullptr;
    QCheckBox *chkSendTitleToPool = nullptr;
    QCheckBox *chkActive = nullptr;
    QButtonGroup *rgContactMethod = nullptr;
    // The next key of the pool sequence.
    net::Dataset *adsID = nullptr;

public slots:
    void btnZipDecodeClick();

protected:
    // The user's network and a key from the pool sequence.
    void InitNewRecord() override;

private:
    void buildUi();
    QLineEdit *lineEdit(const char *name, const char *field, int maxLength);
};

// The form "frmEditPool" once the program created it; null before.
TfrmEditPool *frmEditPool();
