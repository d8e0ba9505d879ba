/*
 * Maintains the address book table NW_ADDRESS_BOOK as a lookup book, with a grid of eight columns,
 * two in-memory filters on business_location, and an edit panel bound to the master dataset. The
 * county combo draws its names and codes from adsCounty, a dataset with a "state" parameter. It is
 * opened on show with the current row's state, and reopened when the state edit holds a two-letter
 * code or a decoded ZIP arrives. New rows start as businesses. A decoded county name is turned
 * into its code through the open county rows.
 */
#include "workflow/frmaddressbook.h"

#include "platform/data/bindings.h"
#include "platform/data/datasource.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "platform/net/transport.h"
#include "workflow/autoform.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

TfrmAddressBook *frmAddressBook()
{
    return AutoFormInstance<TfrmAddressBook>().data();
}

TfrmAddressBook *TfrmAddressBook::CreateAutoForm(QObject *owner)
{
    return CreateOwnedForm<TfrmAddressBook>(owner);
}

TfrmAddressBook::TfrmAddressBook(QWidget *parent) : TfrmLookupBook(parent)
{
    setObjectName(QStringLiteral("frmAddressBook"));
    setWindowTitle(QStringLiteral("Address Book"));
    SetupMaster(QStringLiteral("NW_ADDRESS_BOOK"),
                {{"NAME", "Name", 20},
                 {"CONTACT", "Contact", 15},
                 {"CITY", "City", 15},
                 {"STATE", "State", 5},
                 {"COUNTY", "County", 20},
                 {"ZIP", "ZIP", 6},
                 {"PHONE_BUSINESS", "Phone Business", 13},
                 {"PHONE_HOME", "Phone Home", 12}},
                {QStringLiteral("ID"), QStringLiteral("NETWORK_ID"),
                 QStringLiteral("BUSINESS_LOCATION"), QStringLiteral("ADDRESS"),
                 QStringLiteral("FAX"), QStringLiteral("DIRECTIONS"), QStringLiteral("XSTREETS"),
                 QStringLiteral("PHONE_SEARCH")});
    // The filters apply to the rows in memory.
    AddFilter(QStringLiteral("Business"), QStringLiteral("business_location = 1"));
    AddFilter(QStringLiteral("Residence"), QStringLiteral("business_location = 0"));
    buildUi();
}

TfrmAddressBook::~TfrmAddressBook() = default;

void TfrmAddressBook::buildUi()
{
    auto *types = new QWidget(pnlEdit);
    types->setObjectName(QStringLiteral("pnlLocationType"));
    auto *typeRow = new QHBoxLayout(types);
    typeRow->setContentsMargins(0, 0, 0, 0);
    // Button ids follow the loop index and select from the binding's value list, so button 0
    // (Business) stores 1 and button 1 (Residence) stores 0, matching the two filters.
    rgLocationType = new QButtonGroup(types);
    rgLocationType->setObjectName(QStringLiteral("rgLocationType"));
    const char *names[] = {"rbBusiness", "rbResidence"};
    const char *captions[] = {"Business", "Residence"};
    for (int i = 0; i < 2; ++i) {
        auto *radio = new QRadioButton(QString::fromLatin1(captions[i]), types);
        radio->setObjectName(QString::fromLatin1(names[i]));
        rgLocationType->addButton(radio, i);
        typeRow->addWidget(radio);
    }
    // The value list's order must stay in step with the names and captions arrays above.
    new data::RadioGroupBinding(dsMaster, QStringLiteral("BUSINESS_LOCATION"), rgLocationType,
                                {1, 0}, types);

    edContact = lineEdit(QStringLiteral("edContact"), "CONTACT", 40);
    edName = lineEdit(QStringLiteral("edName"), "NAME", 40);
    edAddress = lineEdit(QStringLiteral("edAddress"), "ADDRESS", 40);
    edCity = lineEdit(QStringLiteral("edCity"), "CITY", 40);
    edState = lineEdit(QStringLiteral("edState"), "STATE", 2);
    // Every keystroke in the state edit reaches edStateChange, which acts only once a full code is
    // present.
    connect(edState, &QLineEdit::textChanged, this, &TfrmAddressBook::edStateChange);
    cmbCounty = new QComboBox(pnlEdit);
    cmbCounty->setObjectName(QStringLiteral("cmbCounty"));
    // The combo shows COUNTY_NAME from adsCounty but writes COUNTY_CODE into the master's COUNTY
    // column, so it lists only the counties of the state adsCounty was last opened for.
    new data::LookupComboBinding(dsMaster, QStringLiteral("COUNTY"), cmbCounty, adsCounty,
                                 QStringLiteral("COUNTY_CODE"), QStringLiteral("COUNTY_NAME"));
    edPhoneBusiness = lineEdit(QStringLiteral("edPhoneBusiness"), "PHONE_BUSINESS", 26);
    edPhoneHome = lineEdit(QStringLiteral("edPhoneHome"), "PHONE_HOME", 26);
    edFax = lineEdit(QStringLiteral("edFax"), "FAX", 26);
    // Each memo is capped at 60 pixels high and bound to its column in the master dataset.
    const auto memo = [this](const QString &name, const char *column) {
        auto *edit = new QPlainTextEdit(pnlEdit);
        edit->setObjectName(name);
        edit->setMaximumHeight(60);
        new data::PlainTextBinding(dsMaster, QString::fromLatin1(column), edit);
        return edit;
    };
    memDirections = memo(QStringLiteral("memDirections"), "DIRECTIONS");
    memXStreets = memo(QStringLiteral("memXStreets"), "XSTREETS");

    formLeft->addRow(QStringLiteral("Location Type"), types);
    formLeft->addRow(QStringLiteral("Contact"), edContact);
    formLeft->addRow(QStringLiteral("Name"), edName);
    formLeft->addRow(QStringLiteral("Address"), edAddress);
    formLeft->addRow(QStringLiteral("City"), edCity);
    formLeft->addRow(QStringLiteral("State"), edState);
    formLeft->addRow(QStringLiteral("Zip"), zipRow());
    formRight->addRow(QStringLiteral("County"), cmbCounty);
    formRight->addRow(QStringLiteral("Phone Business"), edPhoneBusiness);
    formRight->addRow(QStringLiteral("Phone Home"), edPhoneHome);
    formRight->addRow(QStringLiteral("FAX"), edFax);
    formRight->addRow(QStringLiteral("Directions"), memDirections);
    formRight->addRow(QStringLiteral("Cross Streets"), memXStreets);
}

int TfrmAddressBook::BusinessLocation() const
{
    // Without an open, non-empty master there is no picked row, and the result 0 is the same as a
    // residence.
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return 0;
    return int(adsMaster->fieldByName(u"BUSINESS_LOCATION").asInteger());
}

void TfrmAddressBook::FormShow()
{
    TfrmLookupBook::FormShow();
    // The current row's state is passed untrimmed. An already open county dataset keeps its old
    // parameter, and a failed open is reported instead of propagating.
    adsCounty->setParam(QStringLiteral("state"), text("STATE"), net::FieldType::Text);
    try {
        if (!adsCounty->isActive())
            adsCounty->open();
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmAddressBook::edStateChange(const QString &text)
{
    const QString state = text.trimmed();
    // Partial input such as "C" triggers no query, and " CA " is trimmed to "CA" before reopening.
    if (state.size() == 2)
        reopenCounties(state);
}

void TfrmAddressBook::reopenCounties(const QString &state)
{
    // The rows of the state already read are not read again (scrolling the grid through
    // rows of one state shows every row's state in the edit).
    if (adsCounty->isActive() && adsCounty->params().value(u"state").toString() == state)
        return;
    adsCounty->setParam(QStringLiteral("state"), state, net::FieldType::Text);
    try {
        // Closing before opening makes the new state parameter take effect on an already active
        // dataset.
        adsCounty->close();
        adsCounty->open();
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmAddressBook::adsMasterAfterInsert()
{
    // The default is set before the base handler runs, so a new row shows Business until the user
    // changes it.
    adsMaster->fieldByName(u"BUSINESS_LOCATION").setValue(1);
    TfrmLookupBook::adsMasterAfterInsert();
}

void TfrmAddressBook::ApplyDecodedZip(const QString &city, const QString &county,
                                      const QString &state)
{
    TfrmLookupBook::ApplyDecodedZip(city, county, state);
    // The state's counties are read as the state changes; the column stores the county's
    // code, so the decoded name is stored as the code of the county of that name.
    reopenCounties(state.trimmed());
    // The lookup yields a null value when no county of that name is among the state's rows, and
    // also when the reopen failed. For example, a decoded "Kern" with no match is stored as "Kern"
    // itself, not as a code.
    const QVariant code = adsCounty->isActive()
                              ? adsCounty->lookup(QStringLiteral("COUNTY_NAME"), {county},
                                                  QStringLiteral("COUNTY_CODE"))
                              : QVariant();
    adsMaster->fieldByName(u"COUNTY").setValue(code.isNull() ? QVariant(county) : code);
}
