// The car list's Find menu and its list filter: the searches of the menu, the filter applied
// to the rows a list holds, and the server search of a list with a base statement of its own.

#include "workflow/frmchildcardata.h"

#include "frame/appuser.h"
#include "frame/dlgmruprompt.h"
#include "frame/frmeditmessages.h"
#include "frame/frmmain.h"
#include "frame/ucl/widgets.h"
#include "output/dlgfilter.h"
#include "output/idselect.h"
#include "output/pickdialogs.h"
#include "platform/data/dbgrid.h"
#include "platform/net/dataset.h"
#include "platform/net/transport.h"
#include "workflow/workflowerror.h"

#include <QAction>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>

// Only warnings and above are logged by default, so the searched statement at the qCDebug line
// shows only when this category's debug output is enabled.
Q_LOGGING_CATEGORY(lcCarSearch, "fendrake.workflow.carsearch", QtWarningMsg)

namespace {

// The name of the dynamic property in which each Find menu item keeps its search tag, so that its
// handler can read the tag back when triggered.
const char *const kSearchTag = "SearchTag";

// One entry of the Find table. ApplySearchByTag looks an entry up by tag and hands its field, mode
// and minLength to ApplyListFilter.
struct TagSearch
{
    int tag;
    const char *field;
    int mode;
    // The shortest value the search accepts. listfilter::normalise compares the value against it
    // and sets tooShort, which brings up the warning in ApplyListFilter.
    int minLength;
};

// The searches of the Find menu by tag: the field, the mode and the shortest value.
const TagSearch kTagSearches[] = {
    {98, "INSURED", listfilter::Contains, 3},
    {99, "CLAIMANT", listfilter::Contains, 3},
    {101, "CTRL_NUM", listfilter::Equal, 1},
    {102, "VIN", listfilter::Contains, 3},
    {103, "CLAIM_NUM", listfilter::Contains, 3},
    {104, "VENDOR_NAME", listfilter::Contains, 3},
    {105, "POOL_ID", listfilter::Equal, 1},
    {106, "NEEDS_ATTENTION", listfilter::Equal, 1},
    {107, "POOL_STOCK_NUM", listfilter::EqualNoCase, 1},
    {108, "CALL_DATE", listfilter::DateRange, 1},
    {109, "PICKUP_DATE", listfilter::DateRange, 1},
    {110, "DATE_CREATED", listfilter::DateRange, 1},
    {111, "LOSS_DATE", listfilter::DateRange, 1},
    {112, "CLOSED_DATE", listfilter::DateRange, 1},
    {113, "CANCEL_DATE", listfilter::DateRange, 1},
    {114, "SALE_DATE", listfilter::DateRange, 1},
    {115, "TITLE_VENDOR_RECEIVED_DATE", listfilter::DateRange, 1},
    {116, "TITLE_STATE_SENT_DATE", listfilter::DateRange, 1},
    {117, "TITLE_STATE_RECEIVED_DATE", listfilter::DateRange, 1},
    {118, "TITLE_POOL_SENT_DATE", listfilter::DateRange, 1},
    {119, "VENDOR_BILLED_DATE", listfilter::DateRange, 1},
    {120, "VENDOR_PAID_DATE", listfilter::DateRange, 1},
};

// These must equal the tags of the table entries for CTRL_NUM, POOL_ID and NEEDS_ATTENTION.
// Otherwise ApplySearchByTag finds no entry and clears the filter instead.
constexpr int kControlNumberTag = 101;
constexpr int kPoolTag = 105;
constexpr int kNeedsAttentionTag = 106;

// The last control number searched, for a list outside a main window.
int g_lastAssignmentId = 0;

} // namespace

// --- The Find menu ----------------------------------------------------------------------------

void TfrmChildCarData::buildFindMenu()
{
    // None removes whatever filter the list holds, through ClearKeyFilter, which applies NoFilter.
    itmNone = PopMenu->addAction(QStringLiteral("&None"));
    itmNone->setObjectName(QStringLiteral("itmNone"));
    connect(itmNone, &QAction::triggered, this, Guarded([this] { ClearKeyFilter(); }));

    // Each Find action is made through AddListAction in the Find category. Its hint is copied into
    // both the tooltip and the status tip, and it is appended to PopMenu, so the order of these
    // calls is the order of the menu.
    const auto findAction = [this](const char *name, const QString &caption, const QString &hint,
                                   const QKeySequence &key, std::function<void()> handler) {
        QAction *a = AddListAction(QString::fromLatin1(name), caption, QStringLiteral("Find"), 0,
                                   std::move(handler));
        a->setToolTip(hint);
        a->setStatusTip(hint);
        a->setShortcut(key);
        PopMenu->addAction(a);
        return a;
    };

    // Tag 101 is an Equal search on CTRL_NUM. ApplySearchByTag also records the number it finds as
    // the last control number.
    actFindAssignmentID =
        findAction("actFindAssignmentID", QStringLiteral("Control #..."),
                   QStringLiteral("Find Assignment by ID"), QKeySequence(Qt::Key_F4),
                   [this] { itmCarIDClick(kControlNumberTag, actFindAssignmentID->text()); });
    // F3 repeats the last control number searched. When none has been searched yet it prompts, as
    // F4 does.
    actFindLastAssignmentID =
        findAction("actFindLastAssignmentID", QStringLiteral("Last Control #"),
                   QStringLiteral("Find Last AssignmentID"), QKeySequence(Qt::Key_F3),
                   [this] { actFindLastAssignmentIDExecute(); });
    // At this point itmDates is still null, so AddFindItem appends the item and the prompted
    // searches keep the order of these calls.
    AddFindItem(QStringLiteral("itmPoolStockNum"), QStringLiteral("Pool Stock #..."), 107);
    actFindCarVIN = findAction("actFindCarVIN", QStringLiteral("VIN..."),
                               QStringLiteral("Find Assignment by Car VIN"),
                               QKeySequence(Qt::SHIFT | Qt::Key_F4),
                               [this] { itmCarIDClick(102, actFindCarVIN->text()); });
    AddFindItem(QStringLiteral("itmClaimNum"), QStringLiteral("Claim #..."), 103);
    actSameClaimNumber =
        findAction("actSameClaimNumber", QStringLiteral("Same Claim #"),
                   QStringLiteral("Find All Cars With Same Claim # As Selected Car"), {},
                   [this] { actSameClaimNumberExecute(); });
    AddFindItem(QStringLiteral("itmVendorName"), QStringLiteral("Vendor Name..."), 104);
    // The pool is chosen from a list instead of typed, so this item is wired by hand rather than
    // through AddFindItem. Its tag property is set, but itmPoolNameClick does not read it.
    QAction *pool = PopMenu->addAction(QStringLiteral("Pool Name..."));
    pool->setObjectName(QStringLiteral("itmPoolName"));
    pool->setProperty(kSearchTag, kPoolTag);
    connect(pool, &QAction::triggered, this, Guarded([this] { itmPoolNameClick(); }));
    AddFindItem(QStringLiteral("itmInsured"), QStringLiteral("Insured..."), 98);
    AddFindItem(QStringLiteral("itmClaimant"), QStringLiteral("Claimant..."), 99);
    actFindSelectedItems = findAction(
        "actFindSelectedItems", QStringLiteral("Find Selected Items..."),
        QStringLiteral("Find Selected Items"), {}, [this] { actFindSelectedItemsExecute(); });
    // Whether the action is enabled is decided by ActionUpdate_AtLeastOne on this action whenever
    // the list's actions are updated.
    SetActionUpdate(actFindSelectedItems,
                    [this] { return ActionUpdate_AtLeastOne(actFindSelectedItems); });

    itmDates = PopMenu->addMenu(QStringLiteral("Dates"));
    itmDates->setObjectName(QStringLiteral("itmDates"));
    // Both the sub-menu and its menu action carry the name, so a lookup by object name finds
    // either one.
    itmDates->menuAction()->setObjectName(QStringLiteral("itmDates"));
    struct DateItem
    {
        const char *name;
        const char *caption;
        int tag;
    };
    // The menu lists the dates in this order, not in tag order. Each tag from 108 to 120 matches a
    // DateRange entry of kTagSearches.
    for (const DateItem &d :
         {DateItem{"itmDateEntered", "Date Entered...", 110},
          DateItem{"itmLossDate", "Date of Loss...", 111},
          DateItem{"itmCallDate", "Call Date...", 108},
          DateItem{"itmPickupDate", "Pickup Date...", 109},
          DateItem{"itmCancelDate", "Cancelation Date...", 113},
          DateItem{"itmTitleFromVendorDate", "Title From Vendor Date...", 115},
          DateItem{"itmTitleToStateDate", "Title To State Date...", 116},
          DateItem{"itmTitleFromStateDate", "Title From State Date...", 117},
          DateItem{"itmTitleToPoolDate", "Title To Pool Date...", 118},
          DateItem{"itmSaleDate", "Sale Date...", 114},
          DateItem{"itmVendorBilledDate", "Vendor Final Invoice Date...", 119},
          DateItem{"itmVendorPaidDate", "Vendor Final Invoice Paid Date...", 120},
          DateItem{"itmCloseDate", "Close Date...", 112}}) {
        QAction *item = itmDates->addAction(QString::fromLatin1(d.caption));
        item->setObjectName(QString::fromLatin1(d.name));
        item->setProperty(kSearchTag, d.tag);
        // The tag is read from the item's property when it is triggered, so the handler needs to
        // capture only the item.
        connect(item, &QAction::triggered, this, Guarded([this, item] {
                    itmCallDateClick(item->property(kSearchTag).toInt(), item->text());
                }));
    }

    itmStatus = PopMenu->addMenu(QStringLiteral("Status"));
    itmStatus->setObjectName(QStringLiteral("itmStatus"));
    itmStatus->menuAction()->setObjectName(QStringLiteral("itmStatus"));
    QAction *attention = itmStatus->addAction(QStringLiteral("Needs Attention"));
    attention->setObjectName(QStringLiteral("itmNeedsAttention"));
    attention->setProperty(kSearchTag, kNeedsAttentionTag);
    connect(attention, &QAction::triggered, this, Guarded([this] { itmNeedsAttentionClick(); }));
    QAction *textStatus = itmStatus->addAction(QStringLiteral("Text Status Contain..."));
    textStatus->setObjectName(QStringLiteral("TextStatusContain1"));
    connect(textStatus, &QAction::triggered, this, Guarded([this] { TextStatusContain1Click(); }));
}

// With no parent the item goes into PopMenu. Triggering it prompts for a value and searches with
// the item's tag and caption.
QAction *TfrmChildCarData::AddFindItem(const QString &name, const QString &caption, int tag,
                                       QMenu *parent)
{
    QMenu *menu = parent ? parent : PopMenu;
    auto *item = new QAction(caption, menu);
    item->setObjectName(name);
    item->setProperty(kSearchTag, tag);
    // Prompted searches go before the Find menu's sub-menus.
    QAction *before = nullptr;
    // Once itmDates exists, inserting before its menu action keeps prompted searches above the
    // Dates and Status sub-menus. insertAction with a null action appends.
    if (menu == PopMenu && itmDates)
        before = itmDates->menuAction();
    menu->insertAction(before, item);
    connect(item, &QAction::triggered, this, Guarded([this, item] {
                itmCarIDClick(item->property(kSearchTag).toInt(), item->text());
            }));
    return item;
}

// This keeps exceptions from leaving a Qt slot. net::Abort is swallowed without a message. The
// other known kinds are shown to the user, with the specific types caught ahead of std::exception
// so that their own text() is used. Any exception of another type still propagates.
std::function<void()> TfrmChildCarData::Guarded(std::function<void()> handler)
{
    return [this, handler = std::move(handler)] {
        try {
            handler();
        } catch (const net::Abort &) {
        } catch (const net::Error &e) {
            ReportError(e.text());
        } catch (const workflow::UserError &e) {
            ReportError(e.text());
        } catch (const std::exception &e) {
            ReportError(QString::fromUtf8(e.what()));
        }
    };
}

// A reference is returned so callers can assign through it. Lists inside a TfrmMain share that
// window's LastAssignmentID, and any other list uses the file-level value.
int &TfrmChildCarData::lastAssignmentId() const
{
    if (auto *main = qobject_cast<TfrmMain *>(window()))
        return main->LastAssignmentID;
    return g_lastAssignmentId;
}

// If the prompt is cancelled, nothing is searched. Otherwise the trimmed value is searched with no
// second value.
void TfrmChildCarData::itmCarIDClick(int tag, const QString &caption)
{
    QString value;
    if (!TdlgMRUPrompt::Prompt(QString::number(tag), QStringLiteral("Enter ") + caption, caption,
                               value))
        return;
    SearchByTag(tag, value.trimmed(), QString());
}

// Zero means no control number has been searched in this window yet.
void TfrmChildCarData::actFindLastAssignmentIDExecute()
{
    const int last = lastAssignmentId();
    if (last == 0) {
        itmCarIDClick(kControlNumberTag, actFindAssignmentID->text());
        return;
    }
    SearchByTag(kControlNumberTag, QString::number(last), QString());
}

void TfrmChildCarData::itmPoolNameClick()
{
    // The picker shows rows like "name - city, state" for the user's network, and TfrmIDSelect
    // returns the chosen id. An id of 0 is taken as no choice and searches nothing.
    const QString sql =
        QStringLiteral("select id, pool_name || ' - ' || pool_city || ', ' || pool_state name "
                       "from nw_pool where network_id = %1 and active = 1 and pool_name is not "
                       "null order by name")
            .arg(qvUser().NetworkID);
    QString name;
    const qint64 id = TfrmIDSelect::Execute(QStringLiteral("Select Pool"), sql, name);
    if (id != 0)
        SearchByTag(kPoolTag, QString::number(id), QString());
}

void TfrmChildCarData::itmCallDateClick(int tag, const QString &caption)
{
    // Without the filter dialog there is no way to ask for dates, so the click does nothing.
    if (!dlgFilter)
        return;
    const QDate today = QDate::currentDate();
    // The dialog opens on the last week. For example, on the 10th of a month it shows the 3rd
    // through the 10th.
    QString from = pick::DateToStr(today.addDays(-7));
    QString to = pick::DateToStr(today);
    if (dlgFilter->Execute(TdlgFilter::kDateRange, from, to, caption,
                           QStringLiteral("Please select date range for ") + caption, QString(),
                           false, QStringLiteral("MM/DD/YYYY")) != mrOk)
        return;
    // The picked dates themselves, always month first, whatever the dialog's text.
    SearchByTag(tag, listfilter::searchDateText(dlgFilter->dtFrom->date()),
                     listfilter::searchDateText(dlgFilter->dtTo->date()));
}

void TfrmChildCarData::TextStatusContain1Click()
{
    // Without the filter dialog there is nothing to ask with, so the click does nothing.
    if (!dlgFilter)
        return;
    QString text;
    QString unused;
    if (dlgFilter->Execute(TdlgFilter::kValue, text, unused, QStringLiteral("Text Status"),
                           QStringLiteral("Select..."), QString(), false, QString()) != mrOk)
        return;
    text = text.trimmed();
    // An empty answer, or a list without a TEXT_STATUS column, leaves the filter as it was.
    if (text.isEmpty() || !adsMaster->findField(u"TEXT_STATUS"))
        return;
    ApplyListFilter(QStringLiteral("TEXT_STATUS"), text, QString(), listfilter::Contains, 3);
}

void TfrmChildCarData::actSameClaimNumberExecute()
{
    // The claim number comes from the current row and is only read from an open, non-empty
    // dataset. A list without CLAIM_NUM does nothing.
    const net::Field *claim = adsMaster->isActive() && !adsMaster->isEmpty()
                                  ? adsMaster->findField(u"CLAIM_NUM")
                                  : nullptr;
    if (!claim)
        return;
    // A minimum length of 0 lets any claim number be matched, however short.
    ApplyListFilter(QStringLiteral("CLAIM_NUM"), claim->asString(), QString(),
                    listfilter::EqualNoCase, 0);
}

// The key of every selected row is collected by moving the cursor to each row's bookmark. The
// current row is then put back, with controls disabled meanwhile so the grid does not follow the
// cursor.
void TfrmChildCarData::actFindSelectedItemsExecute()
{
    const QString field = KeyFieldName();
    if (field.isEmpty() || !adsMaster->isActive() || !adsMaster->findField(field))
        return;
    QStringList keys;
    const net::Bookmark current = adsMaster->bookmark();
    adsMaster->disableControls();
    for (const net::Bookmark &mark : SelectedRows()) {
        // A bookmark that can no longer be reached is skipped, not reported.
        if (adsMaster->gotoBookmark(mark))
            keys << adsMaster->fieldByName(field).asString();
    }
    adsMaster->gotoBookmark(current);
    adsMaster->enableControls();
    if (keys.isEmpty())
        return;
    // KeyList takes the keys joined with commas, for example "12,15,40" for three selected rows.
    ApplyListFilter(field, keys.join(QLatin1Char(',')), QString(), listfilter::KeyList, 1);
}

void TfrmChildCarData::itmNeedsAttentionClick()
{
    // The Needs Attention search matches NEEDS_ATTENTION equal to "1".
    SearchByTag(kNeedsAttentionTag, QStringLiteral("1"), QString());
}

void TfrmChildCarData::SearchByTag(int tag, const QString &value, const QString &value2)
{
    // The list's fields are known once its rows are read: a search asked for meanwhile
    // waits for them.
    AfterRead([this, tag, value, value2] { ApplySearchByTag(tag, value, value2); });
}

// The loop does not stop at a match, so with duplicate tags the last entry would win. An unknown
// tag clears the filter, and a known tag whose field the list lacks changes nothing.
void TfrmChildCarData::ApplySearchByTag(int tag, const QString &value, const QString &value2)
{
    const TagSearch *search = nullptr;
    for (const TagSearch &s : kTagSearches) {
        if (s.tag == tag)
            search = &s;
    }
    if (!search) {
        ApplyListFilter(QString(), value, value2, listfilter::NoFilter, 1);
        return;
    }
    const QString field = QString::fromLatin1(search->field);
    if (!adsMaster->findField(field))
        return;
    QString text = value;
    // The parsed number replaces the typed text, so "0042" is searched as "42". It is remembered
    // as the last control number only when it fits in an int, since lastAssignmentId holds an int.
    if (tag == kControlNumberTag) {
        // Control numbers are whole decimal numbers; "$1F" and "0x1F" are not.
        const std::optional<qint64> number = listfilter::parseDecimal(value);
        if (!number) {
            formMessages().warning(this, QGuiApplication::applicationDisplayName(),
                                   TdlgMRUPrompt::NotANumberFormat().arg(value));
            return;
        }
        text = QString::number(*number);
        if (*number >= std::numeric_limits<int>::min() &&
            *number <= std::numeric_limits<int>::max())
            lastAssignmentId() = int(*number);
    }
    ApplyListFilter(field, text, value2, search->mode, search->minLength);
}

// --- The list filter ----------------------------------------------------------------------------

listfilter::ColumnKind TfrmChildCarData::filterColumnKind() const
{
    // With no filter field, or a field the dataset lacks, the kind is Unknown. The kind tells
    // listfilter::serverCondition how to compare the value.
    const net::Field *f = FilterField.isEmpty() ? nullptr : adsMaster->findField(FilterField);
    if (!f)
        return listfilter::ColumnKind::Unknown;
    switch (f->type()) {
    case net::FieldType::Integer:
    case net::FieldType::Float:
    case net::FieldType::Decimal:
        return listfilter::ColumnKind::Number;
    case net::FieldType::Text:
        return listfilter::ColumnKind::Text;
    case net::FieldType::DateTime:
        return listfilter::ColumnKind::DateTime;
    default:
        return listfilter::ColumnKind::Unknown;
    }
}

// The condition's parameters have to be in FilterParams before ApplyListFilter runs, because
// Condition mode keeps them and BuildFilterWhere binds them. They are put back if applying fails,
// and the error is rethrown.
void TfrmChildCarData::ApplyListCondition(const QString &condition, const net::Params &params,
                                          const QString &caption)
{
    const net::Params kept = FilterParams;
    FilterParams = params;
    try {
        ApplyListFilter(caption, condition, caption, listfilter::Condition, 1);
    } catch (...) {
        FilterParams = kept;
        throw;
    }
}

void TfrmChildCarData::ApplyListFilter(const QString &field, const QString &value,
                                       const QString &value2, int mode, int minLength,
                                       const QString &caption)
{
    // While the dataset is reading rows, the same filter is queued with AfterRead and applied once
    // the read is done.
    if (adsMaster->isBusy()) {
        AfterRead([this, field, value, value2, mode, minLength, caption] {
            ApplyListFilter(field, value, value2, mode, minLength, caption);
        });
        return;
    }
    // The selection is cleared because the set of rows is about to change.
    gridMain->clearSelection();
    const listfilter::Request request =
        listfilter::normalise(listfilter::Filter{mode, field, value, value2}, minLength);
    // The warning does not stop the call. The filter that normalise returned is applied
    // regardless.
    if (request.tooShort)
        formMessages().warning(this, QGuiApplication::applicationDisplayName(),
                               listfilter::tooShortMessage(minLength));

    // The filter in force before, put back when the server refuses the new one.
    const listfilter::Filter before{FilterMode, FilterField, FilterValue, FilterValue2};
    const QString captionBefore = FilterCaption;
    const QString sqlBefore = adsMaster->sql();
    const net::Params paramsBefore = adsMaster->params();

    FilterValue = request.filter.value;
    FilterValue2 = request.filter.value2;
    FilterField = request.filter.field;
    FilterMode = request.filter.mode;
    // Only a Condition filter keeps its bound parameters. Any other mode drops those left from
    // before.
    if (FilterMode != listfilter::Condition)
        FilterParams.clear();
    try {
        // NoFilter turns filtering off. Every other mode applies the filter, either on the server
        // or to the rows already loaded.
        ApplyFilterToDataset(FilterMode != listfilter::NoFilter);
    } catch (...) {
        // The previous filter settings come back, so that the fields, the local test and the label
        // agree again before the error is rethrown to the caller.
        FilterMode = before.mode;
        FilterField = before.field;
        FilterValue = before.value;
        FilterValue2 = before.value2;
        FilterCaption = captionBefore;
        // Only a list with a base statement whose statement was changed needs reloading. If the
        // old rows cannot be read back, that is only logged, so the original error still reaches
        // the caller.
        if (!BaseSQL.isEmpty() && adsMaster->sql() != sqlBefore) {
            // The rows of the search before come back.
            adsMaster->setSql(sqlBefore);
            for (const net::Param &p : paramsBefore)
                adsMaster->setParam(p.name, p.value, p.type);
            try {
                adsMaster->open();
            } catch (const std::exception &e) {
                qCWarning(lcCarSearch) << "the rows of the last search are gone:" << e.what();
            }
        }
        m_localTest.emplace(before);
        lblFilter->setText(FilterCaption);
        lblFilter->setToolTip(FilterCaption);
        throw;
    }
    // An explicit caption replaces the one BuildFilterWhere derived, but only while a filter is
    // active.
    if (!caption.isEmpty() && FilterMode != listfilter::NoFilter) {
        FilterCaption = caption;
        lblFilter->setText(FilterCaption);
        lblFilter->setToolTip(FilterCaption);
    }
    // A filtered list moves to its first passing row before the count is shown.
    if (adsMaster->isActive()) {
        if (adsMaster->isFiltered())
            adsMaster->first();
        ShowRecordCount();
    }
    UpdateActions();
}

// FilterCaption is set as a side effect, even when the filter is inactive. An inactive filter
// yields an empty condition. In Condition mode FilterValue is the condition text itself, bound
// with FilterParams.
listfilter::ServerCondition TfrmChildCarData::BuildFilterWhere(bool active)
{
    const listfilter::Filter filter{active ? FilterMode : int(listfilter::NoFilter), FilterField,
                                    FilterValue, FilterValue2};
    FilterCaption = listfilter::caption(filter);
    if (!active)
        return {};
    return listfilter::serverCondition(
        filter, filterColumnKind(), FilterMode == listfilter::Condition ? FilterValue : QString(),
        FilterParams);
}

// A list with a base statement and an active filter is searched on the server. Every other case
// filters the rows already loaded, through m_localTest and adsMasterFilterRecord.
void TfrmChildCarData::ApplyFilterToDataset(bool active)
{
    // The condition is built (and a value that cannot be bound refused) before anything
    // changes.
    const listfilter::ServerCondition condition = BuildFilterWhere(active);
    if (!BaseSQL.isEmpty() && active) {
        // The network clause comes first; the search's own condition stays in its
        // parentheses whatever it holds.
        const QString sql = BaseSQL + QStringLiteral("\r\nwhere (") + GetSearchSecurityClause() +
                            QStringLiteral(") and (") + condition.sql + QLatin1Char(')');
        // The local filter and its test are dropped, so the rows the server returns are all shown.
        adsMaster->setFiltered(false);
        m_localTest.reset();
        adsMaster->setSql(sql);
        for (const net::Param &p : condition.params)
            adsMaster->setParam(p.name, p.value, p.type);
        qCDebug(lcCarSearch).noquote() << objectName() << "searches" << sql;
        ucl::WaitCursor wait;
        adsMaster->close();
        adsMaster->open();
    } else {
        // Filtering is switched off while the test is replaced and switched back on only when
        // active. With NoFilter the test is still stored but not consulted.
        adsMaster->setFiltered(false);
        m_localTest.emplace(listfilter::Filter{FilterMode, FilterField, FilterValue, FilterValue2});
        adsMaster->setFiltered(active);
    }
    lblFilter->setText(FilterCaption);
    lblFilter->setToolTip(FilterCaption);
    // The row the cursor is on is reselected in the grid after the rows change.
    gridMain->selectCurrentRow();
}

// A row passes when no local test is set or the dataset lacks the filter field. A date test gets
// an invalid QDateTime for a null field, and every other test compares the field's text.
bool TfrmChildCarData::adsMasterFilterRecord(net::Dataset &dataset) const
{
    if (!m_localTest)
        return true;
    const net::Field *f = dataset.findField(FilterField);
    if (!f)
        return true;
    if (m_localTest->testsDate())
        return m_localTest->passesDate(f->isNull() ? QDateTime() : f->asDateTime());
    return m_localTest->passesText(f->asString());
}

// The typed key must be a decimal number, so "0042" filters on 42. Errors are reported here and
// turned into a false return instead of propagating. A true return means the filter was applied.
bool TfrmChildCarData::ApplyKeyFilter(const QString &keyText)
{
    const std::optional<qint64> key = listfilter::parseDecimal(keyText);
    // The field that holds the car's id: in the checks and invoices lists that is not the
    // row's own key.
    const QString field = EditKeyFieldName();
    if (!key || field.isEmpty())
        return false;
    try {
        ApplyListFilter(field, QString::number(*key), QString(), listfilter::Equal, 1);
    } catch (const net::Error &e) {
        ReportError(e.text());
        return false;
    } catch (const std::exception &e) {
        ReportError(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

// Empty values with NoFilter and a minimum of 0, so the call never brings up the too-short
// warning.
void TfrmChildCarData::ClearKeyFilter()
{
    ApplyListFilter(QString(), QString(), QString(), listfilter::NoFilter, 0);
}
