/*
 * Shows the Locate car list, which reads vw_nw_locate and opens with a statement that matches no
 * row, so rows appear only through searches. The constructor adds the grid columns and money
 * formats, then extra search entries: a licence-plate find item that is handled in
 * ApplySearchByTag, and menu items for year/make/model, invoice #, check #, new notes and legal
 * hold. Invoice and check searches add a subquery condition with a bound parameter. The other
 * searches go through ApplyListFilter. The change-status action is enabled only for one selected
 * row whose ACTION_PENDING is 0.
 */
#include "workflow/frmlocate.h"

#include "output/dlgfilter.h"
#include "output/pickdialogs.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/transport.h"
#include "workflow/frmyearmakemodel.h"
#include "workflow/listfilter.h"
#include "workflow/workflowerror.h"

#include <QAction>
#include <QMenu>

namespace {

// This tag ties the find item made in the constructor to the branch in ApplySearchByTag. If one is
// changed without the other, plate searches fall through to the base class.
constexpr int kLicensePlateTag = 30;

} // namespace

TfrmLocate::TfrmLocate(QWidget *parent) : TfrmCarTab(parent)
{
    setObjectName(QStringLiteral("frmLocate"));
    setWindowTitle(QStringLiteral("Locate"));
    // The first open shows no row.
    SetListStatement(
        carlist::TListStatement({QStringLiteral("Select * "), QStringLiteral("from vw_nw_locate ")},
                                {QStringLiteral("where id = 0 "), QStringLiteral("and :Security "),
                                 QStringLiteral("and :SubFilter")}));
    TableName = QStringLiteral("NW_ASSIGNMENT");
    KeyField = QStringLiteral("ID");
    // Names the same view as the list statement, without its where clause.
    BaseSQL = QStringLiteral("Select * from vw_nw_locate ");

    // Each entry is a field, a width in characters and a caption; adsMasterAfterOpen reads the
    // widths again after each search.
    DefaultColumns = {{"CTRL_NUM", 10, "Control #"},
                      {"ORIGIN_NETWORK_CODE", 7, "Origin"},
                      {"NETWORK_CODE", 7, "Handler"},
                      {"CLAIM_NUM", 14, "Claim #"},
                      {"POOL_STOCK_NUM", 13, "Pool Stock #"},
                      {"YEAR", 6, "Year"},
                      {"MAKE", 13, "Make"},
                      {"MODEL", 13, "Model"},
                      {"VIN", 19, "VIN"},
                      {"VENDOR_NAME", 28, "Vendor Name"},
                      {"ADJUSTER_NAME", 20, "Adjuster Name"},
                      {"POOL_NAME", 25, "Pool Name"},
                      {"POOL_ADDRESS", 21, "Pool Address"},
                      {"CALL_DATE", 11, "Call Date"},
                      {"DATE_ASSIGNED_TO_POOL", 13, "Date Assigned"},
                      {"PICKUP_DATE", 11, "Pickup Date"},
                      {"SALE_DATE", 11, "Sale Date"},
                      {"NEW_NOTES", 10, "New Notes"},
                      {"DISPOSITION", 17, "Disposition"},
                      {"TEXT_STATUS", 50, "Text Status"},
                      {"DUE_TO_POOL", 12, "Due To Pool"},
                      {"DUE_TO_VENDOR", 12, "Due To Vendor"},
                      {"SALE_AMOUNT", 12, "Sale Amount"}};
    // For example, 1234.5 in any of these three fields shows as 1,234.50.
    for (const char *money : {"SALE_AMOUNT", "DUE_TO_POOL", "DUE_TO_VENDOR"})
        adsMaster->fieldSettings(QString::fromLatin1(money))
            .setDisplayFormat(QStringLiteral("#,##0.00"));

    // In PopMenu an item is inserted before the Dates entry, so the new items sit above it; in any
    // other menu a null "before" appends it at the end.
    const auto item = [this](QMenu *menu, const char *name, const QString &caption,
                             std::function<void()> handler) {
        auto *a = new QAction(caption, menu);
        a->setObjectName(QString::fromLatin1(name));
        menu->insertAction(menu == PopMenu ? itmDates->menuAction() : nullptr, a);
        connect(a, &QAction::triggered, this, Guarded(std::move(handler)));
        return a;
    };
    // Made through the base's find items rather than through item, so its search arrives in
    // ApplySearchByTag with this tag instead of through a handler here.
    itmLicensePlate = AddFindItem(QStringLiteral("itmLicensePlate"),
                                  QStringLiteral("License Plate..."), kLicensePlateTag);
    itmYearMakeModel = item(PopMenu, "itmYearMakeModel", QStringLiteral("Year, Make, Model..."),
                            [this] { itmYearMakeModelClick(); });
    itmInvoiceNum = item(PopMenu, "itmInvoiceNum", QStringLiteral("Invoice #..."),
                         [this] { itmInvoiceNumClick(); });
    itmCheckNum =
        item(PopMenu, "itmCheckNum", QStringLiteral("Check #..."), [this] { itmCheckNumClick(); });
    itmNewNotes =
        item(itmStatus, "itmNewNotes", QStringLiteral("New Notes"), [this] { itmNewNotesClick(); });
    itmLegalHold = item(itmStatus, "itmLegalHold", QStringLiteral("Legal Hold"),
                        [this] { itmLegalHoldClick(); });

    actChangeStatus->setVisible(true);
    actMarkComplete->setVisible(true);
    // Only a closed car can be shown in the other tabs again.
    SetActionUpdate(actChangeStatus, [this] {
        // pending stays null when the dataset is closed or empty, or when the view has no
        // ACTION_PENDING column, and the action is then disabled rather than reading a missing
        // field.
        const net::Field *pending = adsMaster->isActive() && !adsMaster->isEmpty()
                                        ? adsMaster->findField(u"ACTION_PENDING")
                                        : nullptr;
        return actChangeStatus->isVisible() && pending && SelectedRowCount() == 1 &&
               pending->asInteger() == 0;
    });
}

void TfrmLocate::adsMasterAfterOpen()
{
    TfrmCarTab::adsMasterAfterOpen();
    // An empty result keeps the widths the columns had before any row.
    if (adsMaster->isEmpty())
        return;
    // For example, the VIN column is widened by its 19 characters.
    for (const cartabs::Column &c : std::as_const(DefaultColumns))
        gridMain->widenForChars(QString::fromLatin1(c.field), c.width);
}

void TfrmLocate::ApplySearchByTag(int tag, const QString &value, const QString &value2)
{
    if (tag != kLicensePlateTag) {
        TfrmCarTab::ApplySearchByTag(tag, value, value2);
        return;
    }
    // Without a LICENSE_PLATE_NUM column the search does nothing.
    if (adsMaster->findField(u"LICENSE_PLATE_NUM"))
        ApplyListFilter(QStringLiteral("LICENSE_PLATE_NUM"), value, value2, listfilter::Contains,
                        3);
}

void TfrmLocate::itmYearMakeModelClick()
{
    listfilter::YearMakeModelSearch search;
    // The dialog fills search in place; anything but OK leaves the list as it was.
    if (TfrmYearMakeModel::ExecuteYearMakeModel(this, search.year, search.make, search.model,
                                                search.activeOnly, search.soldOnly) != mrOk)
        return;
    // No single field is passed, because the year/make/model filter spans several columns; its
    // value and caption come from the listfilter helpers.
    ApplyListFilter(QString(), listfilter::yearMakeModelValue(search),
                    listfilter::yearMakeModelCaptionItems(search), listfilter::YearMakeModel, 1);
}

QString TfrmLocate::askText(const QString &prompt)
{
    // Without the filter dialog the result is empty, and every caller treats that as Cancel.
    if (!dlgFilter)
        return {};
    QString text;
    // The dialog's second value is not used for these single-value searches.
    QString unused;
    if (dlgFilter->Execute(TdlgFilter::kValue, text, unused, prompt, QStringLiteral("Select..."),
                           QString(), false, QString()) != mrOk)
        return {};
    // Trimmed, so " 42 " becomes "42", and input that is only spaces counts as Cancel.
    return text.trimmed();
}

void TfrmLocate::itmInvoiceNumClick()
{
    const QString text = askText(QStringLiteral("Invoice #"));
    if (text.isEmpty())
        return;
    // Invoice numbers are whole numbers.
    const std::optional<qint64> number = listfilter::parseDecimal(text);
    // For example, "12a" ends the click with a UserError that quotes at most its first 40
    // characters.
    if (!number)
        throw workflow::UserError(
            QStringLiteral("Invoice # \"%1\" is not a number.").arg(text.left(40)));
    net::Params params;
    // Bound as an integer, so the subquery compares it with nw_invoice.num as a number; the
    // caption reads, for example, "Invoice #=42".
    params.setValue(QStringLiteral("invoice_num"), *number, net::FieldType::Integer);
    ApplyListCondition(
        QStringLiteral(
            "(id in (select B.assignment_id from nw_invoice B where B.num = :invoice_num))"),
        params, QStringLiteral("Invoice #=%1").arg(text));
}

void TfrmLocate::itmCheckNumClick()
{
    const QString text = askText(QStringLiteral("Check #"));
    if (text.isEmpty())
        return;
    // Check numbers are texts: "0012" is found as it was written.
    net::Params params;
    params.setValue(QStringLiteral("check_num"), text, net::FieldType::Text);
    // Matches cars that have a check with this exact text number, through nw_check.assignment_id.
    ApplyListCondition(
        QStringLiteral("(id in (select B.assignment_id from nw_check B where B.num = :check_num))"),
        params, QStringLiteral("check #=%1").arg(text));
}

void TfrmLocate::itmNewNotesClick()
{
    // Shows rows whose NEW_NOTES is 1, and only when the view has that column.
    if (adsMaster->findField(u"NEW_NOTES"))
        ApplyListFilter(QStringLiteral("NEW_NOTES"), QStringLiteral("1"), QString(),
                        listfilter::Equal, 1);
}

void TfrmLocate::itmLegalHoldClick()
{
    // Legal hold is read from the LAWSUIT column; rows where it is 1 are shown.
    if (adsMaster->findField(u"LAWSUIT"))
        ApplyListFilter(QStringLiteral("LAWSUIT"), QStringLiteral("1"), QString(),
                        listfilter::Equal, 1);
}
