/*
 * Builds the look-up book dialog shared by the address and buyer books on top of the edit grid.
 * The constructor gives the master two read-only helper datasets on its transport, one reading a
 * new key and one listing a state's counties. It also hooks the master's open, post and insert
 * events and adds the search box, Cancel and the ZIP buttons. Subclasses then call SetupMaster to
 * choose the table and visible columns, and lineEdit and zipRow to fill formLeft and formRight.
 * Before open the network parameter is set; each post copies it into NETWORK_ID and takes a new ID
 * from the sequence.
 */
#include "workflow/frmlookupbook.h"

#include "frame/appuser.h"
#include "frame/dmmain.h"
#include "platform/data/bindings.h"
#include "platform/data/datasource.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "platform/net/transport.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// True only in Edit or Insert state, the two states in which Cancel posts before closing and ZIP
// decode skips calling edit().
bool editing(const net::Dataset *ds)
{
    return ds->state() == net::Dataset::State::Edit || ds->state() == net::Dataset::State::Insert;
}

} // namespace

TfrmLookupBook::TfrmLookupBook(QWidget *parent) : TfrmEditGrid(parent)
{
    // Opened again on every post by adsMasterBeforePost to read one new key value.
    adsNewId = new net::Dataset(this);
    adsNewId->setObjectName(QStringLiteral("adsNewId"));
    adsNewId->setReadOnly(true);
    adsNewId->setSql(NewIdSql());
    adsCounty = new net::Dataset(this);
    adsCounty->setObjectName(QStringLiteral("adsCounty"));
    adsCounty->setReadOnly(true);
    adsCounty->setSql(CountySql());
    // The :state parameter is declared empty so the county query is complete before any caller
    // gives it a state; nothing here opens it.
    adsCounty->setParam(QStringLiteral("state"), QString(), net::FieldType::Text);
    // Both helpers use the master's transport, so they run on the same connection as the book's
    // rows.
    adsNewId->setTransport(adsMaster->transport());
    adsCounty->setTransport(adsMaster->transport());

    adsMaster->onBeforeOpen = [this](net::Dataset &) { adsMasterBeforeOpen(); };
    adsMaster->onBeforePost = [this](net::Dataset &) { adsMasterBeforePost(); };
    adsMaster->onAfterInsert = [this](net::Dataset &) { adsMasterAfterInsert(); };

    auto *top = static_cast<QHBoxLayout *>(pnlTop->layout());
    IncSearch = new QLineEdit(pnlTop);
    IncSearch->setObjectName(QStringLiteral("IncSearch"));
    IncSearch->setClearButtonEnabled(true);
    IncSearch->setMinimumWidth(150);
    // Inserting at count() - 1 puts the search box before the last item the base placed in the top
    // panel; the cast relies on the base giving pnlTop a QHBoxLayout.
    top->insertWidget(top->count() - 1, IncSearch);
    // textEdited fires only for the user's typing, not for setText, so filling the box from code
    // moves no row.
    connect(IncSearch, &QLineEdit::textEdited, this, &TfrmLookupBook::IncSearchChange);

    auto *bottom = static_cast<QHBoxLayout *>(pnlBottom->layout());
    btnCancel = new QPushButton(QStringLiteral("Cancel"), pnlBottom);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addWidget(btnCancel);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmLookupBook::btnCancelClick);

    // Created without a parent; zipRow's layout gives both ZIP buttons their parent when it adds
    // them.
    btnZipDecode = new QPushButton(QStringLiteral("..."));
    btnZipDecode->setObjectName(QStringLiteral("btnZipDecode"));
    btnZipDecode->setToolTip(QStringLiteral("Decode ZIP to the City and State"));
    btnZipDecode->setMaximumWidth(28);
    connect(btnZipDecode, &QPushButton::clicked, this, &TfrmLookupBook::btnZipDecodeClick);
    btnFindLocationZip = new QPushButton(QStringLiteral("Find ZIP - Internet"));
    btnFindLocationZip->setObjectName(QStringLiteral("btnFindLocationZip"));
    btnFindLocationZip->setToolTip(
        QStringLiteral("To Find Address Book Entry ZIP on the Internet Web Site..."));
    connect(btnFindLocationZip, &QPushButton::clicked, this,
            &TfrmLookupBook::btnFindLocationZipClick);

    // The base sorts by the clicked title first; the search box follows the column.
    connect(Grid, &data::DBGrid::titleButtonClick, this,
            [this](const QString &field, Qt::KeyboardModifiers) { GridTitleButtonClick(field); });

    // Two form columns of equal stretch (1 and 1) inside the edit panel, filled by the subclasses
    // through formLeft and formRight.
    auto *columns = new QHBoxLayout(pnlEdit);
    formLeft = new QFormLayout;
    formRight = new QFormLayout;
    columns->addLayout(formLeft, 1);
    columns->addLayout(formRight, 1);
}

TfrmLookupBook::~TfrmLookupBook() = default;

QStringList TfrmLookupBook::CountySql()
{
    // Both sides are upper-cased, so a state of "tx" matches a stored "TX"; counties come back
    // sorted by name.
    return {QStringLiteral("select statecode,county_code,county_name "),
            QStringLiteral("from v_pl_state_county"),
            QStringLiteral("where (upper(statecode)=upper(:state))"),
            QStringLiteral("order by county_name")};
}

void TfrmLookupBook::SetupMaster(const QString &table, const QList<GridColumn> &columns,
                                 const QStringList &allFields)
{
    // The table name is lower-cased in the select but kept as given for updates; rows are limited
    // to the :id network and ordered by name without regard to case.
    adsMaster->setSql(QStringList{
        QStringLiteral("select * "), QStringLiteral("from ") + table.toLower(),
        QStringLiteral("where network_id=:id"), QStringLiteral("order by upper(name)")});
    adsMaster->setParam(QStringLiteral("id"), QVariant(), net::FieldType::Integer);
    adsMaster->setUpdateTableName(table);
    adsMaster->setKeyFields(QStringLiteral("ID"));
    // Every listed field is hidden first, then only the grid columns are shown again with their
    // title and width, so a field missing from columns stays out of the grid.
    for (const QString &name : allFields)
        adsMaster->fieldSettings(name).setVisible(false);
    for (const GridColumn &c : columns) {
        net::Field &f = adsMaster->fieldSettings(QString::fromLatin1(c.field));
        f.setVisible(true);
        f.setDisplayLabel(QString::fromLatin1(c.title));
        f.setDisplayWidth(c.width);
    }
}

QLineEdit *TfrmLookupBook::lineEdit(const QString &name, const char *column, int maxLength)
{
    auto *edit = new QLineEdit(pnlEdit);
    edit->setObjectName(name);
    edit->setMaxLength(maxLength);
    // Binds the new edit to the given column of the master through dsMaster; the caller still has
    // to place it in a form.
    new data::LineEditBinding(dsMaster, QString::fromLatin1(column), edit);
    return edit;
}

QWidget *TfrmLookupBook::zipRow()
{
    auto *row = new QWidget(pnlEdit);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // edZip is set only here, and both ZIP buttons read it, so a subclass must build this row
    // before those buttons can be clicked.
    edZip = lineEdit(QStringLiteral("edZip"), "ZIP", 20);
    layout->addWidget(edZip, 1);
    layout->addWidget(btnZipDecode);
    layout->addWidget(btnFindLocationZip);
    return row;
}

QString TfrmLookupBook::text(const char *column) const
{
    // With the master closed or empty every entry accessor gets an empty string instead of reading
    // a field of no row.
    if (!adsMaster->isActive() || adsMaster->isEmpty())
        return QString();
    return adsMaster->fieldByName(QString::fromLatin1(column)).asString();
}

int TfrmLookupBook::ExecutePick(int networkId)
{
    Execute(networkId);
    return result();
}

void TfrmLookupBook::adsMasterBeforeOpen()
{
    // Whoever opened the book, it shows the logged-in user's network only.
    adsMaster->setParam(QStringLiteral("id"), qvUser().NetworkID, net::FieldType::Integer);
}

void TfrmLookupBook::adsMasterBeforePost()
{
    // The id parameter set before open becomes the row's NETWORK_ID, so new entries land in the
    // user's network.
    adsMaster->fieldByName(u"NETWORK_ID").setValue(adsMaster->params().value(u"id"));
    // Every post stores the entry under a fresh key, an edited entry included.
    adsNewId->close();
    adsNewId->open();
    // Throwing here stops the post, leaving the row unposted rather than storing it with no key.
    if (adsNewId->isEmpty() || adsNewId->field(0).isNull())
        throw net::Error(QStringLiteral("No new key for the entry"));
    adsMaster->fieldByName(u"ID").setValue(adsNewId->field(0).asInteger());
}

void TfrmLookupBook::adsMasterAfterInsert()
{
    edName->setFocus();
}

void TfrmLookupBook::FormActivate()
{
    // The base activates first; the search column is then reset to NAME, so a column chosen by a
    // title click last time does not carry over.
    TfrmEditGrid::FormActivate();
    IncSearch->setFocus();
    IncSearch->selectAll();
    m_searchField = QStringLiteral("NAME");
}

void TfrmLookupBook::GridTitleButtonClick(const QString &fieldName)
{
    // Upper-cased so that the name matches the upper-case column names findField and locate are
    // given.
    m_searchField = fieldName.toUpper();
}

void TfrmLookupBook::IncSearchChange(const QString &text)
{
    // An empty box, a closed master or a column the dataset lacks leaves the current row alone;
    // otherwise typing "sm" moves to the first row whose column starts with "sm" in any case.
    if (!adsMaster->isActive() || text.isEmpty() || !adsMaster->findField(m_searchField))
        return;
    net::LocateOptions options;
    options.caseInsensitive = true;
    options.partialKey = true;
    try {
        adsMaster->locate(m_searchField, text, options);
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmLookupBook::btnCancelClick()
{
    // Cancel keeps what was typed: the row is written before the dialog closes.
    if (editing(adsMaster)) {
        // A net::Abort from the post returns quietly and another error is reported; either way the
        // dialog stays open on the unsaved row.
        try {
            adsMaster->post();
        } catch (const net::Abort &) {
            return;
        } catch (const net::Error &e) {
            ReportError(e.text());
            return;
        }
    }
    // done() is called directly, since reject() comes back to this method and would call it again.
    done(QDialog::Rejected);
}

void TfrmLookupBook::reject()
{
    // One rule for every way out without OK: what was typed is kept.
    btnCancelClick();
}

void TfrmLookupBook::btnZipDecodeClick()
{
    // Without the data module or an open master the button does nothing.
    TdmMain *dm = dmMain();
    if (!dm || !adsMaster->isActive())
        return;
    QString city, county, state;
    // A failed decode or an empty city leaves the row untouched and not put into edit.
    if (!dm->DecodeZipAddress(edZip->text(), city, county, state) || city.isEmpty())
        return;
    try {
        // edit() is called only when browsing; an inserted row stays in Insert state.
        if (!editing(adsMaster))
            adsMaster->edit();
        ApplyDecodedZip(city, county, state);
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

// The county is passed but not stored here; a subclass override may write it as well.
void TfrmLookupBook::ApplyDecodedZip(const QString &city, const QString &, const QString &state)
{
    adsMaster->fieldByName(u"CITY").setValue(city);
    adsMaster->fieldByName(u"STATE").setValue(state);
}

void TfrmLookupBook::btnFindLocationZipClick()
{
    // The map search gets the current row's address, city and state, each empty when the book has
    // no row, and an empty fourth argument.
    edZip->setFocus();
    if (TdmMain *dm = dmMain())
        dm->ShowMap(text("ADDRESS"), text("CITY"), text("STATE"), QString());
}
