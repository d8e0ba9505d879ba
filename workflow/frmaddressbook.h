#pragma once

// The network's address book: the places where cars are picked up (businesses and
// residences, with directions and county), kept in a modal grid and picked from by the
// car editor.

#include "workflow/frmlookupbook.h"

class QButtonGroup;
class QComboBox;
class QPlainTextEdit;

class TfrmAddressBook : public TfrmLookupBook
{
    Q_OBJECT
public:
    explicit TfrmAddressBook(QWidget *parent = nullptr);
    ~TfrmAddressBook() override;

    // The auto-created form "frmAddressBook"; owner decides its lifetime.
    static TfrmAddressBook *CreateAutoForm(QObject *owner);

    // The picked entry beyond the common ones.
    int BusinessLocation() const;
    QString Contact() const { return text("CONTACT"); }
    QString PhoneHome() const { return text("PHONE_HOME"); }

    QButtonGroup *rgLocationType = nullptr;
    QLineEdit *edContact = nullptr;
    QComboBox *cmbCounty = nullptr;
    QLineEdit *edPhoneBusiness = nullptr;
    QLineEdit *edPhoneHome = nullptr;
    QLineEdit *edFax = nullptr;
    QPlainTextEdit *memDirections = nullptr;
    QPlainTextEdit *memXStreets = nullptr;

public slots:
    void edStateChange(const QString &text);

protected:
    void FormShow() override;
    void adsMasterAfterInsert() override;
    void ApplyDecodedZip(const QString &city, const QString &county, const QString &state) override;

private:
    void buildUi();
    void reopenCounties(const QString &state);
};

// The form "frmAddressBook" once the program created it; null before.
TfrmAddressBook *frmAddressBook();
