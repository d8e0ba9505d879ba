/*
 * Builds the SQL texts and bind parameters of the statement reports. DateRange helpers pick a
 * period, and AddRange binds it as start_date, end_date and end_date_next at midnight. Most
 * queries filter ">= start_date and < end_date_next" so the whole last day counts. Lookups put the
 * network id into the text as a number. AveragesSql and TimesSql append a sort column only after
 * checkedSortField accepts it. The consolidated queries wrap a shared inner select with
 * kFinResult.
 */
#include "output/reportstatements.h"

#include "output/pickdialogs.h"

#include <stdexcept>

namespace reportsql {

namespace {

// The sums of a car's charges and advance checks that the consolidated reports print. The
// advance checks are those of check type 2, as the report host sums them: the sale's
// proceeds (type 1) are already in sale_amount, and a loss-on-sale check (type 3) settles a
// loss the report is there to show.
const char *const kConsolidatedInner =
    "select c.*, n.name as network_name,n.address as network_address,n.city as network_city, "
    "n.state as network_state,n.zip as network_zip,n.phone as network_phone,n.fax as network_fax, "
    "f.name as filing_name,f.company_name as filing_company_name,f.address1 as filing_address1, "
    "f.address2 as filing_address2,f.city as filing_city,f.state as filing_state,f.zip as "
    "filing_zip, f.phone as filing_phone,f.fax as filing_fax, a.name as adjuster_name, "
    "p.pool_name as pool_name, d.loss_code,d.loss_code_full, (select sum(amount) from "
    "nw_assignment_charge  where charge_type = 5 and  assignment_id = c.id) as "
    "advance_charges_total, (select sum(amount) from nw_assignment_charge  where charge_type = 6 "
    "and  assignment_id = c.id) as pool_charges_total, (select sum(amount) from "
    "nw_assignment_charge  where charge_type = 7 and  assignment_id = c.id) as "
    "network_charges_total, (select sum(amount) from nw_assignment_charge  where assignment_id = "
    "c.id) as all_charges_total, (select sum(amount) from nw_check  where assignment_id = c.id "
    "and incoming = 1 and check_type = 2) as advance_payment_incoming_total, (select sum(amount) "
    "from nw_check  where assignment_id = c.id and incoming = 0 and check_type = 2) as "
    "advance_payment_outgoing_total from nw_assignment c,nw_network n,nw_orgbox f,nw_orgbox "
    "a,nw_pool p,vw_nw_loss_codes d where n.id(+)=c.network_id and f.id(+)=c.filing_id and "
    "a.id(+)=c.adjuster_id and p.id(+)=c.pool_id and d.id(+)=c.id and c.filing_id in (select "
    "orgbox_id from vw_nw_vendor_orgbox where vendor_id=:vendor_id) and c.BUYER_DATE >= "
    ":start_date and c.BUYER_DATE < :end_date_next ";

// Every term in nvl: a car without charges, sale or checks counts them as 0 instead of
// making its whole result NULL.
const char *const kFinResult =
    "decode(nvl(R.final_invoice_type,0),0,nvl(R.all_charges_total,0)-nvl(R.sale_amount,0)-"
    "nvl(R.advance_payment_incoming_total,0), "
    "nvl(R.all_charges_total,0)-nvl(R.advance_payment_incoming_total,0)) as fin_result";

QString latin(const char *text)
{
    return QString::fromLatin1(text);
}

QString checkedSortField(const QString &sortField)
{
    // The match is exact and case-sensitive: "POOL_NAME" passes, but "pool_name" or "POOL_NAME
    // desc" throws std::invalid_argument, so only listed names reach ORDER BY.
    if (!SortFields().contains(sortField))
        throw std::invalid_argument("not a sort column of the report: " + sortField.toStdString());
    return sortField;
}

QDateTime dayStart(const QDate &day)
{
    // Midnight at the day's start; end_date_next is one day later, so every time on the range's
    // last day falls inside.
    return QDateTime(day, QTime(0, 0));
}

} // namespace

DateRange PreviousMonth(const QDate &today)
{
    // Steps back from the first of this month, so any day in January gives all of the previous
    // December; the end is the first plus daysInMonth - 1.
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
    return {first, first.addDays(first.daysInMonth() - 1)};
}

DateRange LastCompleteWeek(const QDate &today)
{
    // Days back to the latest Saturday before today: Monday 2 ... Saturday 7, Sunday 1.
    const int back = (today.dayOfWeek() + 1) % 7;
    // On a Wednesday (3) back is 4, the Saturday four days earlier; on a Saturday back is 0, so it
    // takes the Saturday a week back, never today.
    const QDate saturday = today.addDays(-(back == 0 ? 7 : back));
    // The week runs from the Sunday six days before that Saturday through the Saturday.
    return {saturday.addDays(-6), saturday};
}

void AddRange(net::Params &params, const DateRange &range)
{
    params.setValue(QStringLiteral("start_date"), dayStart(range.start), net::FieldType::DateTime);
    params.setValue(QStringLiteral("end_date"), dayStart(range.end), net::FieldType::DateTime);
    // end_date is bound too, for queries that compare truncated dates "between :start_date and
    // :end_date".
    params.setValue(QStringLiteral("end_date_next"), dayStart(range.end.addDays(1)),
                    net::FieldType::DateTime);
}

net::Params RangeParams(const DateRange &range)
{
    net::Params params;
    AddRange(params, range);
    return params;
}

QString RangeText(const DateRange &range)
{
    return QStringLiteral("from ") + pick::DateToStr(range.start) + QStringLiteral(" to ") +
           pick::DateToStr(range.end);
}

QString OfficesLookup(qint64 networkId)
{
    // The name column joins name, address, city, state and zip into one display text, and rows
    // sort by name ignoring case.
    return QStringLiteral("select orgbox_id id, name || ' - ' || ADDRESS1 || ', ' || CITY || ', ' "
                          "|| STATE || ' ' || ZIP name from vw_nw_vendor_orgbox where network_id = "
                          "%1 and type = 1 order by upper(name)")
        .arg(networkId);
}

QString VendorsLookup(qint64 networkId)
{
    return QStringLiteral(
               "select id, name from nw_vendor where network_id = %1 order by upper(name)")
        .arg(networkId);
}

QString AllVendorsLookup(qint64 networkId)
{
    return QStringLiteral("select * from nw_vendor where network_id = %1").arg(networkId);
}

QString ConsolidatedVendorsLookup(qint64 networkId)
{
    return QStringLiteral("select id id, upper(name) name from nw_vendor where network_id=%1 order "
                          "by upper(name)")
        .arg(networkId);
}

QString OfficeStatisticWhere()
{
    // The office, vendor and master clauses differ only in the key (filing_id, vendor_id or none);
    // all take the half-open buyer_date range.
    return QStringLiteral(
        "where filing_id = :filing_id and buyer_date >= :start_date and buyer_date "
        "< :end_date_next");
}

QString VendorStatisticWhere()
{
    return QStringLiteral(
        "where vendor_id = :vendor_id and buyer_date >= :start_date and buyer_date "
        "< :end_date_next");
}

QString MasterStatisticWhere()
{
    return QStringLiteral("where buyer_date >= :start_date and buyer_date < :end_date_next");
}

QString ActionPendingWhere()
{
    // Takes no dates: only the office's rows flagged action_pending = 1.
    return QStringLiteral("where filing_id = :filing_id and action_pending = 1 ");
}

QStringList SortFields()
{
    return {QStringLiteral("POOL_NAME"), QStringLiteral("LOCATION_STATE"),
            QStringLiteral("CTRL_NUM"), QStringLiteral("ADJUSTER_NAME"),
            QStringLiteral("FILING_ENTITY_NAME")};
}

QString SortFieldsText()
{
    return SortFields().join(QLatin1Char(','));
}

QString AveragesSql(const QString &sortField)
{
    // Gross retention is the sale as a percent of actual value, truncated to two decimals, and 0
    // when actual value is 0 or null: actual 1000 and sale 333.456 give 33.34. Net retention first
    // subtracts the charge_type 6 total.
    return latin(
               " SELECT id, ctrl_num,  year || ' ' || make || ' ' || model  vehicle,  "
               "nvl(actual_value, 0)     actual_value,  nvl(repair_estimate, 0)  repair_estimate,  "
               "nvl(sale_amount, 0)      sale_amount,  trunc(decode(nvl(actual_value,0), 0, 0, "
               "nvl(sale_amount, 0)/nvl(actual_value, 0) * 100), 2) gross_retention,  (select "
               "sum(amount) from nw_assignment_charge c where charge_type = 6 and c.assignment_id "
               "= "
               "a.id) pool_fees_total,  trunc(decode(nvl(actual_value,0), 0, 0, "
               "(nvl(sale_amount,0) "
               "- nvl((select sum(amount) from nw_assignment_charge c where charge_type = 6 and "
               "c.assignment_id = a.id),0))/nvl(actual_value, 0) * 100), 2) net_retention,  "
               "location_state, pool_name, adjuster_name, filing_entity_name  FROM "
               "vw_nw_assignment_pool_vendor a  where trunc(buyer_date) between :start_date and "
               ":end_date and vendor_id = :vendor_id and origin_network_id = :network_id order "
               "by ") +
           checkedSortField(sortField);
}

QString TimesSql(const QString &sortField)
{
    // Each column is a truncated day count between two dates, such as ca from loss to pickup, and
    // a missing date leaves it null. Rows are the vendor's closed in the range, whether
    // origin_network_id or network_id matches.
    return latin(
               " SELECT id, ctrl_num,  year || ' ' || make || ' ' || model  vehicle,  "
               "trunc(call_date - loss_date) ba, trunc(pickup_date - loss_date) ca, "
               "trunc(pickup_date - call_date) cb, trunc(title_vendor_received_date - loss_date) "
               "da, trunc(title_pool_sent_date - title_vendor_received_date) de, trunc(sale_date - "
               "title_pool_sent_date) fe, trunc(closed_date - sale_date) fg, trunc(closed_date - "
               "loss_date) ga,  location_state, pool_name, adjuster_name, filing_entity_name  FROM "
               "vw_nw_assignment_pool_vendor a  where trunc(closed_date) between :start_date and "
               ":end_date and vendor_id = :vendor_id and (origin_network_id = :network_id or "
               "network_id = :network_id) order by ") +
           checkedSortField(sortField);
}

QString CommissionSql()
{
    return QStringLiteral(
        "select * from nw_commission_report(:start_date, :end_date) order by ctrl_num");
}

QString DunmarshSql()
{
    return latin("select RR.* from (select R.*, ") + latin(kFinResult) + latin(" from (") +
           latin(kConsolidatedInner) + latin(") R) RR order by RR.claim_num,RR.ctrl_num");
}

QString HalvergateSql()
{
    // los_profit is -1 for a negative fin_result and 1 otherwise, zero included, and sorting by
    // sign lists losses first. With charges 500, sale 300, incoming advances 50 and
    // final_invoice_type 0, fin_result is 150; with another invoice type the sale is not
    // subtracted, giving 450.
    return latin(
               "select RR.*,decode(sign(RR.fin_result),-1,-1,1) as los_profit from (select R.*, ") +
           latin(kFinResult) + latin(" from (") + latin(kConsolidatedInner) +
           latin(") R) RR order by sign(RR.fin_result),RR.claim_num,RR.ctrl_num");
}

QString TitlesSentToStateSql()
{
    return QStringLiteral(
        "select ctrl_num, pool_stock_num, year || ' ' || make || ' ' || model as vehicle,  "
        "actual_value, salvage_value, repair_estimate, title_state_sent_date, title_code  from "
        "vw_nw_active where pool_id = :pool_id and pool_state = 'TX' and title_state_sent_date >= "
        ":start_date and title_state_sent_date < :end_date_next");
}

QString StatisticBatchSql()
{
    // The batch queries bind startdate, enddate_next and logged_in_network_id, names AddRange does
    // not set; distinct yields one row per filing entity with its name, address and fax.
    return QStringList{
        QStringLiteral("select distinct filing_id, filing_entity_name, "),
        QStringLiteral("                      filing_entity_address , filing_entity_fax"),
        QStringLiteral("from vw_nw_assignment_pool_vendor"),
        QStringLiteral("where (buyer_date >= :startdate and buyer_date < :enddate_next) "),
        QStringLiteral("            and origin_network_id = :logged_in_network_id"),
        QStringLiteral("order by filing_entity_name")}
        .join(QStringLiteral("\r\n"));
}

QString ActionPendingBatchSql()
{
    // Same columns as StatisticBatchSql, but with no dates: every filing entity with an action
    // pending.
    return QStringList{QStringLiteral("select distinct filing_id, filing_entity_name, "
                                      "filing_entity_address , filing_entity_fax"),
                       QStringLiteral("from vw_nw_assignment_pool_vendor"),
                       QStringLiteral("where action_pending = 1 and origin_network_id = "
                                      ":logged_in_network_id"),
                       QStringLiteral("order by filing_entity_name")}
        .join(QStringLiteral("\r\n"));
}

QString TitleBatchSql()
{
    // The lone "and" line joins the date and state conditions once the lines are joined with CR
    // LF.
    return QStringList{QStringLiteral("select distinct pool_id, pool_name, pool_fax, pool_email, "
                                      "pool_city || ', ' || pool_state as pool_address from "),
                       QStringLiteral("vw_nw_active where "),
                       QStringLiteral("(title_state_sent_date >= :startdate and "
                                      "title_state_sent_date < :enddate_next)"),
                       QStringLiteral("and"),
                       QStringLiteral("(pool_state = 'TX')"),
                       QStringLiteral("order by pool_name")}
        .join(QStringLiteral("\r\n"));
}

QString HasRightSql()
{
    // Selecting from dual yields exactly one row, whose result column answers for :right_name.
    return QStringLiteral("select session_has_right(:right_name) as result from dual");
}

} // namespace reportsql
