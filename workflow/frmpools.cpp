/*
 * Shows a network's pools from nw_pool in the edit grid with its edit panel and the navigator's
 * insert, delete, post and cancel buttons hidden, so every change goes through the pool editor.
 * Filters are conditions put in place of the :filter macro, with "(1=1)" when none applies, and a
 * calculated column joins each pool's address parts. Add runs the editor for a new pool and
 * reopens the list at its key; a double click edits the current pool and reads back only that row.
 * The find box moves to the first pool whose code starts with the typed text, and frmPools returns
 * the auto-created instance.
 */
#include "workflow/frmpools.h"

#include "platform/data/dbgrid.h"
#include "platform/data/navigator.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"
#include "workflow/autoform.h"
#include "workflow/frmeditpool.h"
#include "workflow/gridcolumns.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// Field, title and width in characters; the same list defines the fields at construction and
// arranges the grid on each show, and POOL_FULL_ADDRESS in it is the calculated field.
const QList<gridcolumns::Column> kColumns = {{"CODE", "Code", 6},
                                             {"POOL_NAME", "Pool Name", 29},
                                             {"POOL_FULL_ADDRESS", "Address", 31},
                                             {"POOL_PHONE", "Phone", 14},
                                             {"POOL_FAX", "Fax", 13},
                                             {"CONTACT", "Contact", 22},
                                             {"POOL_EMAIL", "Pool E-Mail", 50}};

} // namespace

TfrmPools *frmPools()
{
    return AutoFormInstance<TfrmPools>().data();
}

TfrmPools *TfrmPools::CreateAutoForm(QObject *owner)
{
    return CreateOwnedForm<TfrmPools>(owner);
}

TfrmPools::TfrmPools(QWidget *parent) : TfrmEditGrid(parent)
{
    setObjectName(QStringLiteral("frmPools"));
    setWindowTitle(QStringLiteral("Pools"));

    adsMaster->setSql(QStringList{QStringLiteral("select * "), QStringLiteral("from nw_pool "),
                                  QStringLiteral("where network_id = :id  and :filter"),
                                  QStringLiteral("order by code")});
    adsMaster->setParam(QStringLiteral("id"), QVariant(), net::FieldType::Integer);
    // With the default macro the clause reads "where network_id = :id and (1=1)", a valid select
    // that limits rows by network only.
    adsMaster->setMacro(QStringLiteral("filter"), QStringLiteral("(1=1)"));
    adsMaster->setUpdateTableName(QStringLiteral("NW_POOL"));
    adsMaster->setKeyFields(QStringLiteral("ID"));
    // A 100-character text field that adsMasterCalcFields fills for each row.
    adsMaster->addCalcField(QStringLiteral("POOL_FULL_ADDRESS"), net::FieldType::Text, 100);
    gridcolumns::Define(*adsMaster, kColumns, {});
    adsMaster->onCalcFields = [this](net::Dataset &) { adsMasterCalcFields(); };
    adsMaster->onAfterInsert = [this](net::Dataset &) { adsMasterAfterInsert(); };

    // The rows are changed through the pool editor only.
    for (auto b : {data::DBNavigator::Insert, data::DBNavigator::Delete, data::DBNavigator::Post,
                   data::DBNavigator::Cancel})
        dbNavigator->button(b)->setVisible(false);
    pnlEdit->setVisible(false);

    auto *top = static_cast<QHBoxLayout *>(pnlTop->layout());
    auto *findLabel = new QLabel(QStringLiteral("Find"), pnlTop);
    edtFind = new QLineEdit(pnlTop);
    edtFind->setObjectName(QStringLiteral("edtFind"));
    findLabel->setBuddy(edtFind);
    btnAddVendor = new QPushButton(QStringLiteral("Add"), pnlTop);
    btnAddVendor->setObjectName(QStringLiteral("btnAddVendor"));
    btnAddVendor->setToolTip(QStringLiteral("Add New Vendor"));
    btntDeleteVendor = new QPushButton(QStringLiteral("Delete"), pnlTop);
    btntDeleteVendor->setObjectName(QStringLiteral("btntDeleteVendor"));
    btntDeleteVendor->setToolTip(QStringLiteral("Delete Selected Vendor"));
    // The insert point starts before the base's last item and moves on by one, so Find, its edit,
    // Add and Delete keep this order.
    int at = top->count() - 1;
    for (QWidget *w :
         {static_cast<QWidget *>(findLabel), static_cast<QWidget *>(edtFind),
          static_cast<QWidget *>(btnAddVendor), static_cast<QWidget *>(btntDeleteVendor)})
        top->insertWidget(at++, w);

    connect(edtFind, &QLineEdit::textEdited, this, &TfrmPools::edtFindChange);
    connect(btnAddVendor, &QPushButton::clicked, this, &TfrmPools::wwDBNavigator1InsertClick);
    connect(btntDeleteVendor, &QPushButton::clicked, this, &TfrmPools::btntDeleteVendorClick);
    // The base's double click does nothing without an edit dialog of its own.
    connect(Grid, &QAbstractItemView::doubleClicked, this, &TfrmPools::GridDblClick);

    // The base built its own list while it was constructed.
    ResetFilters();
    // Filters set here are not applied locally.
    LocalFilter = false;
    AddFilter(QStringLiteral("All"), QString());
    AddFilter(QStringLiteral("Bad Zip Codes"),
              QStringLiteral("not (pool_zip in (select zip_code from locate ))"));
    AddFilter(QStringLiteral("Inactive"), QStringLiteral("Active=0"));
    AddFilter(QStringLiteral("Blank E-Mail"), QStringLiteral("pool_email is null"));
}

TfrmPools::~TfrmPools() = default;

// The one filter this override adds: pools with Active=1.
void TfrmPools::AddDefaultFilters()
{
    AddFilter(QStringLiteral("Active"), QStringLiteral("Active=1"));
}

TfrmEditPool *TfrmPools::PoolEditor() const
{
    // The QPointer turns null when a given editor is destroyed, and the fallback frmEditPool() can
    // also be null, so every caller checks the result.
    return m_editor ? m_editor.data() : frmEditPool();
}

void TfrmPools::FormShow()
{
    TfrmEditGrid::FormShow();
    // Arranged after the base's show so the grid ends with this file's column order and widths.
    gridcolumns::Arrange(*adsMaster, *Grid, kColumns);
}

void TfrmPools::adsMasterCalcFields()
{
    const auto text = [this](QStringView name) { return adsMaster->fieldByName(name).asString(); };
    // For "1 Main St", "Dallas", "TX", "75001" the column reads "1 Main St, Dallas, TX 75001";
    // empty parts keep their separators.
    adsMaster->fieldByName(u"POOL_FULL_ADDRESS")
        .setValue(QStringLiteral("%1, %2, %3 %4")
                      .arg(text(u"POOL_ADDRESS"), text(u"POOL_CITY"), text(u"POOL_STATE"),
                           text(u"POOL_ZIP")));
}

void TfrmPools::adsMasterAfterInsert()
{
    // Pools are added through the editor only.
    CancelMaster();
}

void TfrmPools::wwDBNavigator1InsertClick()
{
    TfrmEditPool *editor = PoolEditor();
    if (!editor)
        return;
    const ChildRun child(*this);
    try {
        // An empty key with true asks the editor for a new pool; any result but OK leaves the list
        // as it is.
        if (editor->Execute(QVariant(), true) != TfrmEditBase::mrOk)
            return;
        // The list is read again and positioned on the key the editor reports for the new pool.
        ReopenKeepingRow(editor->Key);
    } catch (const net::Abort &) {
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmPools::GridDblClick()
{
    TfrmEditPool *editor = PoolEditor();
    // Without an editor or a current pool there is nothing to edit.
    if (!editor || !adsMaster->isActive() || adsMaster->isEmpty())
        return;
    const ChildRun child(*this);
    try {
        const QVariant key = adsMaster->fieldByName(u"ID").value();
        if (editor->Execute(key, false) != TfrmEditBase::mrOk)
            return;
        // Only this row is read again: the select of the list without its conditions.
        RefetchRowById(*adsMaster, key);
    } catch (const net::Abort &) {
    } catch (const net::Error &e) {
        ReportError(e.text());
    }
}

void TfrmPools::btntDeleteVendorClick()
{
    // Deletes the current pool after the question from DeleteQuestion.
    DeleteRecord(DeleteQuestion());
}

void TfrmPools::edtFindChange(const QString &text)
{
    // Clearing the box moves nothing; otherwise the search is by CODE, without case and on the
    // typed prefix.
    if (!adsMaster->isActive() || text.isEmpty())
        return;
    net::LocateOptions options;
    options.caseInsensitive = true;
    options.partialKey = true;
    adsMaster->locate(QStringLiteral("CODE"), text, options);
}
