/*
 * Sets up the network's buyer book on the shared lookup-book form, over the NW_BUYERS table. The
 * grid shows name, city, state, zip and business phone. The edit fields sit in the base class's
 * left and right forms, and the zip row comes from the base class.
 */
#include "workflow/frmbuyerbook.h"

#include "workflow/autoform.h"

#include <QFormLayout>
#include <QLineEdit>

TfrmBuyerBook *frmBuyerBook()
{
    return AutoFormInstance<TfrmBuyerBook>().data();
}

TfrmBuyerBook *TfrmBuyerBook::CreateAutoForm(QObject *owner)
{
    return CreateOwnedForm<TfrmBuyerBook>(owner);
}

TfrmBuyerBook::TfrmBuyerBook(QWidget *parent) : TfrmLookupBook(parent)
{
    setObjectName(QStringLiteral("frmBuyerBook"));
    setWindowTitle(QStringLiteral("Buyers"));
    // ID, NETWORK_ID and ADDRESS are passed apart from the shown columns.
    SetupMaster(QStringLiteral("NW_BUYERS"),
                {{"NAME", "Name", 27},
                 {"CITY", "City", 10},
                 {"STATE", "State", 32},
                 {"ZIP", "ZIP", 20},
                 {"PHONE_BUSINESS", "Phone", 20}},
                {QStringLiteral("ID"), QStringLiteral("NETWORK_ID"), QStringLiteral("ADDRESS")});

    edName = lineEdit(QStringLiteral("edName"), "NAME", 40);
    edAddress = lineEdit(QStringLiteral("edAddress"), "ADDRESS", 40);
    edCity = lineEdit(QStringLiteral("edCity"), "CITY", 40);
    // The state accepts two characters, while the other text fields accept 40, or 26 for the
    // phone.
    edState = lineEdit(QStringLiteral("edState"), "STATE", 2);
    edPhoneBusiness = lineEdit(QStringLiteral("edPhoneBusiness"), "PHONE_BUSINESS", 26);
    formLeft->addRow(QStringLiteral("Name"), edName);
    formLeft->addRow(QStringLiteral("Address"), edAddress);
    formLeft->addRow(QStringLiteral("City"), edCity);
    formRight->addRow(QStringLiteral("State"), edState);
    formRight->addRow(QStringLiteral("Zip"), zipRow());
    formRight->addRow(QStringLiteral("Phone"), edPhoneBusiness);
}

TfrmBuyerBook::~TfrmBuyerBook() = default;
