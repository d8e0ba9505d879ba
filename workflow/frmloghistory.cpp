/*
 * Shows one car, read by id into the read-only adsMaster and shown in labels, together with the
 * nw_translog rows that belong to it. A second read-only dataset, adsTransLog, uses the master's
 * transport and is filled from HistorySql. That SQL pastes in the quoted lists held as item data
 * of the type and operation combo boxes. RefreshData resets both lists to "All" and reads the log;
 * choosing in either list reads it again; closing the form closes the log.
 */
#include "workflow/frmloghistory.h"

#include "frame/dmmain.h"
#include "frame/ucl/widgets.h"
#include "platform/data/bindings.h"
#include "platform/data/datasource.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/autoform.h"
#include "workflow/gridcolumns.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Each column is a field, a caption and a width; the dataset is defined from this list once, and
// the grid is arranged from it after every open.
const QList<gridcolumns::Column> kColumns = {{"DDATE", "Date", 20},
                                             {"USERNAME", "User Name", 20},
                                             {"FK_TYPE", "Type", 20},
                                             {"EDITTYPE", "Operation", 8},
                                             {"WHYSTRING", "Comments", 38}};

// caption is the text shown in the combo box; values is a quoted SQL list stored as the item's
// data and pasted into an in (...) clause.
struct Choice
{
    const char *caption;
    const char *values;
};

// "All" lists the tables of the other entries, so even "All" limits the log to these five tables.
const Choice kTypes[] = {
    {"All",
     "'NW_ASSIGNMENT','NW_ASSIGNMENT_CHARGE','NW_ASSIGNMENT_COMMENT','NW_CHECK','NW_INVOICE'"},
    {"Assignment", "'NW_ASSIGNMENT'"},
    {"Charges", "'NW_ASSIGNMENT_CHARGE'"},
    {"Checks", "'NW_CHECK'"},
    {"Invoices", "'NW_INVOICE'"},
    {"Comments", "'NW_ASSIGNMENT_COMMENT'"}};

const Choice kOperations[] = {
    {"All", "'INS','UPD','DEL'"}, {"Insert", "'INS'"}, {"Edit", "'UPD'"}, {"Delete", "'DEL'"}};

template <std::size_t N> void fill(QComboBox *combo, const Choice (&choices)[N])
{
    for (const Choice &c : choices)
        combo->addItem(QString::fromLatin1(c.caption), QString::fromLatin1(c.values));
}

} // namespace

TfrmLogHistory *frmLogHistory()
{
    return AutoFormInstance<TfrmLogHistory>().data();
}

TfrmLogHistory *TfrmLogHistory::CreateAutoForm(QObject *owner)
{
    return CreateOwnedForm<TfrmLogHistory>(owner);
}

TfrmLogHistory::TfrmLogHistory(QWidget *parent) : TfrmEditData(parent)
{
    setObjectName(QStringLiteral("frmLogHistory"));
    setWindowTitle(QStringLiteral("Logging History"));
    resize(760, 560);

    // While key has no value, id=:key matches no row.
    adsMaster->setSql(QStringList{QStringLiteral("select nw_assignment.*"),
                                  QStringLiteral("from nw_assignment"),
                                  QStringLiteral("where id=:key")});
    adsMaster->setParam(QStringLiteral("key"), QVariant(), net::FieldType::Integer);
    adsMaster->setKeyFields(QStringLiteral("ID"));
    adsMaster->setReadOnly(true);

    adsTransLog = new net::Dataset(this);
    adsTransLog->setObjectName(QStringLiteral("adsTransLog"));
    adsTransLog->setTransport(adsMaster->transport());
    adsTransLog->setReadOnly(true);
    gridcolumns::Define(*adsTransLog, kColumns, {});
    dsTransLog = new data::DataSource(adsTransLog, this);
    dsTransLog->setObjectName(QStringLiteral("dsTransLog"));

    buildUi();
}

TfrmLogHistory::~TfrmLogHistory() = default;

void TfrmLogHistory::buildUi()
{
    auto *column = new QVBoxLayout(pnlClient);

    // The car, read only.
    auto *car = new QGridLayout;
    int row = 0;
    // Two captioned cells per grid row: call number row goes to grid row row/2, label column
    // (row%2)*2. For example, the fourth call (row 3) puts its label at row 1, column 2 and its
    // values at column 3.
    const auto carRow = [&](const char *caption, std::initializer_list<const char *> fields) {
        car->addWidget(new QLabel(QString::fromLatin1(caption), pnlClient), row / 2, (row % 2) * 2);
        auto *values = new QHBoxLayout;
        for (const char *field : fields) {
            auto *label = new QLabel(pnlClient);
            // Each label is named "lbl" plus its field, for example lblVIN, and bound to that
            // field of dsMaster.
            label->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(field));
            label->setFrameShape(QFrame::StyledPanel);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            new data::LabelBinding(dsMaster, QString::fromLatin1(field), label);
            values->addWidget(label, 1);
        }
        car->addLayout(values, row / 2, (row % 2) * 2 + 1);
        ++row;
    };
    carRow("Control #/Id", {"CTRL_NUM", "ID"});
    carRow("VIN", {"VIN"});
    carRow("Year/Color", {"YEAR", "COLOR"});
    carRow("Make/Model", {"MAKE", "MODEL"});
    carRow("Loss Date", {"LOSS_DATE"});
    carRow("Call Date", {"CALL_DATE"});
    carRow("Release Date", {"RELEASE_DATE"});
    carRow("Pickup Date", {"PICKUP_DATE"});
    column->addLayout(car);

    auto *lists = new QHBoxLayout;
    cmbType = new QComboBox(pnlClient);
    cmbType->setObjectName(QStringLiteral("cmbType"));
    fill(cmbType, kTypes);
    cmbOper = new QComboBox(pnlClient);
    cmbOper->setObjectName(QStringLiteral("cmbOper"));
    fill(cmbOper, kOperations);
    lists->addWidget(new QLabel(QStringLiteral("Type"), pnlClient));
    lists->addWidget(cmbType);
    lists->addWidget(new QLabel(QStringLiteral("Operation"), pnlClient));
    lists->addWidget(cmbOper);
    lists->addStretch(1);
    column->addLayout(lists);

    splHistory = new QSplitter(Qt::Vertical, pnlClient);
    splHistory->setObjectName(QStringLiteral("splHistory"));
    gridHistory = new data::DBGrid(splHistory);
    gridHistory->setObjectName(QStringLiteral("gridHistory"));
    gridHistory->setDataSource(dsTransLog);
    gridHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    memNotes = new QPlainTextEdit(splHistory);
    memNotes->setObjectName(QStringLiteral("memNotes"));
    memNotes->setReadOnly(true);
    // Shows the NOTES of the log row selected in the grid.
    new data::PlainTextBinding(dsTransLog, QStringLiteral("NOTES"), memNotes);
    splHistory->addWidget(gridHistory);
    splHistory->addWidget(memNotes);
    splHistory->setStretchFactor(0, 3);
    splHistory->setStretchFactor(1, 1);
    column->addWidget(splHistory, 1);

    // activated fires only on a user's choice, not on setCurrentIndex, so RefreshData calls
    // RefreshHistory itself after resetting the lists.
    connect(cmbType, &QComboBox::activated, this, &TfrmLogHistory::RefreshHistory);
    connect(cmbOper, &QComboBox::activated, this, &TfrmLogHistory::RefreshHistory);
    connect(dsTransLog, &data::DataSource::errorOccurred, this, &TfrmLogHistory::ReportError);
}

QString TfrmLogHistory::HistorySql(const QString &operations, const QString &types, qint64 carId)
{
    // The id is pasted as its digits. For car 12, rows match when fk_id is 12 with type
    // NW_ASSIGNMENT, or when notes contain ASSIGNMENT_ID:= "12"; the quotes keep car 123 from
    // matching.
    const QString id = QString::number(carId);
    // A change of the car itself is found by its id among the car's own changes only: a
    // check or comment whose own id happens to equal the car's belongs to another car.
    return QStringLiteral(
               " select ddate,userid,upper(username)as username,whystring,ipaddress, "
               "decode(upper(edittype),'UPD','Edit','INS','Insert','DEL','Delete','Other')as "
               "edittype, decode(upper(fk_type),'NW_ASSIGNMENT','Assignment', "
               "'NW_ASSIGNMENT_CHARGE','Charges','NW_CHECK','Checks', "
               "'NW_INVOICE','Invioce','NW_ASSIGNMENT_COMMENT','Comments','Other')as fk_type, "
               "fk_id,altkey,notes,pool_id,Upper(appname)as appname,macaddress from nw_translog "
               "where Upper(edittype) in (") +
           operations + QStringLiteral(") ") + QStringLiteral(" and Upper(fk_type) in (") + types +
           QStringLiteral(") ") + QStringLiteral(" and ((fk_id in (") + id +
           QStringLiteral(") and Upper(fk_type) = 'NW_ASSIGNMENT') or ") +
           QStringLiteral("      (notes like '%ASSIGNMENT_ID:= \"") + id +
           QStringLiteral("\"%')) ") +
           QStringLiteral(" order by ddate desc,fk_type,edittype,username");
}

void TfrmLogHistory::RefreshData()
{
    TfrmEditData::RefreshData();
    // Index 0 is "All" in both lists.
    cmbType->setCurrentIndex(0);
    cmbOper->setCurrentIndex(0);
    RefreshHistory();
}

void TfrmLogHistory::RefreshHistory()
{
    // The wait cursor lasts through the whole method, the early return included.
    ucl::WaitCursor wait;
    // Closed first, so that with no car the grid shows nothing rather than the previous car's log.
    adsTransLog->close();
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return;
    const qint64 carId = adsMaster->fieldByName(u"ID").asInteger();
    adsTransLog->setSql(
        HistorySql(cmbOper->currentData().toString(), cmbType->currentData().toString(), carId));
    try {
        adsTransLog->open();
    } catch (const net::Error &e) {
        // The first read reaches the caller; later ones are shown in the open dialog.
        if (!isVisible())
            throw;
        // The error is shown and the grid is left without its arranged columns.
        ReportError(e.text());
        return;
    }
    // Done after every open, because each open runs a new statement.
    gridcolumns::Arrange(*adsTransLog, *gridHistory, kColumns);
}

void TfrmLogHistory::AfterClose()
{
    // Closing the form also closes the log.
    adsTransLog->close();
}
