/*
 * Runs a dialog that shows the distance between two places, each given by ZIP code or by city and
 * state, as computed by server stored procedures. Each of the two sides has a state list and a
 * city list. The city list is tied to the state list's current row, and each combo box is refilled
 * whenever its list is read again. The lists are opened by the base form's first-show hooks. The
 * Calculate button runs the ZIP procedure when both ZIPs are filled and the city procedure
 * otherwise, then fills in the side that was not given.
 */
#include "workflow/frmdistance.h"

#include "frame/dmmain.h"
#include "frame/frmeditmessages.h"
#include "frame/ucl/widgets.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "platform/net/transport.h"
#include "platform/wire/value.h"
#include "workflow/autoform.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

namespace {

// Typed text becomes upper case as it is typed.
class UpperCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Upper-cases the text in place and always answers Acceptable, so no keystroke is ever
    // rejected.
    State validate(QString &input, int &) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

// Declares a text parameter on the dataset. It is an input unless a direction is given.
void addText(net::Dataset *d, const char *name,
             net::ParamDirection direction = net::ParamDirection::In)
{
    d->params().add(QString::fromLatin1(name), net::FieldType::Text, direction);
}

} // namespace

TfrmDistance *frmDistance()
{
    // Null until the program has created the form.
    return AutoFormInstance<TfrmDistance>().data();
}

TfrmDistance *TfrmDistance::CreateAutoForm(QObject *owner)
{
    return CreateOwnedForm<TfrmDistance>(owner);
}

TfrmDistance::TfrmDistance(QWidget *parent) : TfrmEditData(parent)
{
    setObjectName(QStringLiteral("frmDistance"));
    setWindowTitle(QStringLiteral("Distance Calculator"));
    // The row dataset of the base stays closed: the dialog has no row of its own.
    adsMaster->setSql(QStringLiteral("select :key from dual "));

    // Each dataset is a child of the form, read-only, and uses the transport of adsMaster, so all
    // of them talk to the same server connection.
    const auto make = [this](const char *name) {
        auto *d = new net::Dataset(this);
        d->setObjectName(QString::fromLatin1(name));
        d->setTransport(adsMaster->transport());
        d->setReadOnly(true);
        return d;
    };
    adsStates1 = make("adsStates1");
    adsStates2 = make("adsStates2");
    adsCities1 = make("adsCities1");
    adsCities2 = make("adsCities2");
    for (net::Dataset *d : {adsStates1, adsStates2})
        d->setSql(QStringLiteral("select distinct state from locate order by state"));
    for (net::Dataset *d : {adsCities1, adsCities2}) {
        d->setSql(QStringLiteral(
            "select distinct city_name from locate where state = :state order by city_name"));
        // Declares :state as text with an empty start value. setMaster below fills it from the
        // state list's STATE field.
        d->setParam(QStringLiteral("state"), QString(), net::FieldType::Text);
    }
    // The city list follows the state list's current row.
    adsCities1->setMaster(adsStates1, QStringLiteral("STATE"), QStringLiteral("state"));
    // Side 2 has its own pair of lists, so its choice never moves side 1.
    adsCities2->setMaster(adsStates2, QStringLiteral("STATE"), QStringLiteral("state"));

    adsDistanceZips = make("adsDistanceZips");
    // The procedure takes ZIP1 and ZIP2 and returns the distance in the float output RESULT.
    adsDistanceZips->setStoredProcName(QStringLiteral("MOSSBRIDGE.USP_DISTANCE_ZIP"));
    addText(adsDistanceZips, "ZIP1");
    addText(adsDistanceZips, "ZIP2");
    adsDistanceZips->params().add(QStringLiteral("RESULT"), net::FieldType::Float,
                                  net::ParamDirection::Out);
    adsDistanceCities = make("adsDistanceCities");
    adsDistanceCities->setStoredProcName(QStringLiteral("MOSSBRIDGE.USP_DISTANCE_CITY_STATE"));
    for (const char *name : {"CITY1", "STATE1", "CITY2", "STATE2"})
        addText(adsDistanceCities, name);
    adsDistanceCities->params().add(QStringLiteral("RESULT"), net::FieldType::Float,
                                    net::ParamDirection::Out);
    // The city procedure also returns the ZIPs it matched, and calculate writes them back into the
    // ZIP fields.
    addText(adsDistanceCities, "ZIP1", net::ParamDirection::Out);
    addText(adsDistanceCities, "ZIP2", net::ParamDirection::Out);

    buildUi();
}

TfrmDistance::~TfrmDistance() = default;

void TfrmDistance::buildUi()
{
    // Row 0 holds the headings, rows 1 and 2 hold one place each, and rows 3 and 4 hold the unit,
    // the button and the result.
    auto *grid = new QGridLayout(pnlClient);
    grid->addWidget(new QLabel(QStringLiteral("State")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("City")), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("ZIP")), 0, 3);
    for (int i = 1; i <= 2; ++i) {
        const QString n = QString::number(i);
        auto *state = new QComboBox(pnlClient);
        state->setObjectName(QStringLiteral("txtState") + n);
        auto *city = new QComboBox(pnlClient);
        city->setObjectName(QStringLiteral("txtCity") + n);
        city->setEditable(true);
        // NoInsert keeps typed city text out of the item list. The list stays exactly what the
        // server returned.
        city->setInsertPolicy(QComboBox::NoInsert);
        city->setValidator(new UpperCaseValidator(city));
        city->setMinimumWidth(160);
        auto *zip = new QLineEdit(pnlClient);
        zip->setObjectName(QStringLiteral("txtZip") + n);
        zip->setMaximumWidth(80);
        auto *decode = new QPushButton(QStringLiteral("..."), pnlClient);
        decode->setObjectName(QStringLiteral("btnDecode") + n);
        decode->setMaximumWidth(28);
        // Both decode buttons lead to one slot, which gets the side number captured here.
        connect(decode, &QPushButton::clicked, this, [this, i] { btnDecode1Click(i); });
        grid->addWidget(new QLabel(QStringLiteral("Place %1").arg(i)), i, 0);
        grid->addWidget(state, i, 1);
        grid->addWidget(city, i, 2);
        grid->addWidget(zip, i, 3);
        grid->addWidget(decode, i, 4);
        (i == 1 ? txtState1 : txtState2) = state;
        (i == 1 ? txtCity1 : txtCity2) = city;
        (i == 1 ? txtZip1 : txtZip2) = zip;
        (i == 1 ? btnDecode1 : btnDecode2) = decode;
        net::Dataset *states = i == 1 ? adsStates1 : adsStates2;
        net::Dataset *cities = i == 1 ? adsCities1 : adsCities2;
        // Choosing a state moves its list, and the city list follows.
        connect(state, &QComboBox::currentIndexChanged, this, [states](int index) {
            // The index is -1 while the combo is cleared, and the list may be closed or shorter,
            // so those cases are skipped. Record numbers start at 1, so index 0 moves to record 1.
            if (index >= 0 && states->isActive() && index < states->recordCount())
                states->setRecNo(index + 1);
        });
        // When the city list is read again (after its state moved), the city combo is refilled
        // from CITY_NAME.
        connect(cities, &net::Dataset::dataReset, this,
                [this, city, cities] { fillItems(city, cities, QStringLiteral("CITY_NAME")); });
        connect(states, &net::Dataset::dataReset, this,
                [this, state, states] { fillItems(state, states, QStringLiteral("STATE")); });
    }
    cmbMeasurement = new QComboBox(pnlClient);
    cmbMeasurement->setObjectName(QStringLiteral("cmbMeasurement"));
    // Only one unit is offered.
    cmbMeasurement->addItem(QStringLiteral("Miles"), 0);
    Button1 = new QPushButton(QStringLiteral("Calculate"), pnlClient);
    Button1->setObjectName(QStringLiteral("Button1"));
    connect(Button1, &QPushButton::clicked, this, &TfrmDistance::Button1Click);
    lblDistance = new QLabel(pnlClient);
    lblDistance->setObjectName(QStringLiteral("lblDistance"));
    grid->addWidget(cmbMeasurement, 3, 1);
    grid->addWidget(Button1, 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("Distance:")), 4, 1);
    grid->addWidget(lblDistance, 4, 2);
    setFixedSize(520, 240);
}

// Saves the shown text first, because clear() wipes it. Signals are blocked so that clearing and
// refilling a state combo do not fire currentIndexChanged and move the state list back.
void TfrmDistance::fillItems(QComboBox *combo, net::Dataset *list, const QString &field)
{
    const QString text = combo->currentText();
    const QSignalBlocker block(combo);
    combo->clear();
    if (list->isActive()) {
        // The column is looked up once and each row's value is read by index.
        const int column = list->fieldByName(field).index();
        for (int row = 0; row < list->recordCount(); ++row)
            combo->addItem(list->rowValue(row, column).toString());
    }
    // An editable (city) combo gets back the text it had. A state combo selects the list's current
    // row instead, for example record 3 gives index 2, or -1 when the list is closed.
    if (combo->isEditable())
        combo->setEditText(text);
    else
        combo->setCurrentIndex(list->isActive() ? list->recNo() - 1 : -1);
}

TfrmDistance::Side TfrmDistance::side(int index) const
{
    // Any index other than 2 gives side 1.
    if (index == 2)
        return {txtState2, txtCity2, txtZip2, adsStates2, adsCities2};
    return {txtState1, txtCity1, txtZip1, adsStates1, adsCities1};
}

void TfrmDistance::openLists()
{
    // An exception stops the loop, so lists after the failing one stay closed. The error is
    // reported, not thrown on.
    try {
        for (net::Dataset *d : {adsStates1, adsStates2, adsCities1, adsCities2})
            d->open();
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmDistance::BeforeFirstShow()
{
    openLists();
}

void TfrmDistance::OpenData()
{
    // The base's row is not read. The lists of the first show are read here already:
    // reading waits for the server, which does not belong inside the show.
    if (FirstShow)
        openLists();
}

// There is no row of the dialog's own to read again, so a refresh does nothing.
void TfrmDistance::RefreshData() {}

void TfrmDistance::selectState(const Side &s, const QString &state)
{
    // locate moves the state list's current row, and the city list follows it through the master
    // link.
    if (s.states->isActive() && s.states->locate(QStringLiteral("STATE"), state)) {
        const QSignalBlocker block(s.state);
        // Signals are blocked so that the index handler does not set the record number a second
        // time.
        s.state->setCurrentIndex(s.states->recNo() - 1);
    } else {
        const QSignalBlocker block(s.state);
        // A state that is not found, or a closed list, leaves the state combo empty.
        s.state->setCurrentIndex(-1);
    }
}

void TfrmDistance::btnDecode1Click(int index)
{
    TdmMain *dm = dmMain();
    // Without the data module nothing is decoded.
    if (!dm)
        return;
    const Side s = side(index);
    const std::optional<wire::ParamList> answer = dm->DecodeZip(s.zip->text());
    // An empty answer ends the decode silently. Any message is left to DecodeZip.
    if (!answer)
        return;
    if (const wire::Param *error = wire::findParam(*answer, u"error")) {
        formMessages().error(this, windowTitle(), error->value.toText());
        return;
    }
    const wire::Param *city = wire::findParam(*answer, u"city");
    const wire::Param *state = wire::findParam(*answer, u"state");
    // A missing or empty city leaves both fields of the side as they are.
    if (!city || city->value.toText().isEmpty())
        return;
    const QString stateText = state ? state->value.toText() : QString();
    // A missing state is passed as empty text, which clears the state combo. A server error while
    // the list moves is reported, and the city text is still set below.
    try {
        selectState(s, stateText);
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
    // The city list followed the state; the decoded city is shown as typed text.
    s.city->setEditText(city->value.toText());
}

void TfrmDistance::Button1Click()
{
    // The wait cursor lasts for the whole calculation, and any server error is reported after it.
    ucl::WaitCursor wait;
    try {
        calculate();
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmDistance::calculate()
{
    // Both ZIPs must be non-blank after trimming. The untrimmed text is what is sent.
    if (!txtZip1->text().trimmed().isEmpty() && !txtZip2->text().trimmed().isEmpty()) {
        adsDistanceZips->params().byName(u"ZIP1").value = txtZip1->text();
        adsDistanceZips->params().byName(u"ZIP2").value = txtZip2->text();
        adsDistanceZips->execProc();
        const QVariant result = adsDistanceZips->params().value(u"RESULT");
        // A null result, or one that rounds to kNoDistance, shows the ZIP error, and Distance
        // keeps its previous value. Otherwise a result of 1234.6 is stored as 1235.
        if (result.isNull() || qRound(result.toDouble()) == kNoDistance) {
            formMessages().error(this, windowTitle(), ZipError());
            return;
        }
        Distance = qRound(result.toDouble());
        // Decoding both sides fills in state and city for the ZIPs that were just measured.
        btnDecode1Click(1);
        btnDecode1Click(2);
        lblDistance->setText(QString::number(Distance));
        return;
    }
    // A ZIP on one side only: both sides go by city and state.
    net::Params &p = adsDistanceCities->params();
    // The combo texts are sent as shown. City text was upper-cased as it was typed.
    p.byName(u"CITY1").value = txtCity1->currentText();
    p.byName(u"STATE1").value = txtState1->currentText();
    p.byName(u"CITY2").value = txtCity2->currentText();
    p.byName(u"STATE2").value = txtState2->currentText();
    adsDistanceCities->execProc();
    const QVariant result = p.value(u"RESULT");
    // Same rejection rule as for ZIPs, but with the city message.
    if (result.isNull() || qRound(result.toDouble()) == kNoDistance) {
        formMessages().error(this, windowTitle(), CityError());
        return;
    }
    Distance = qRound(result.toDouble());
    lblDistance->setText(QString::number(Distance));
    // The ZIPs the server matched replace whatever was in the ZIP fields, including a ZIP given on
    // one side only.
    txtZip1->setText(p.value(u"ZIP1").toString());
    txtZip2->setText(p.value(u"ZIP2").toString());
}
