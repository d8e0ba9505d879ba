/*
 * Defines, for car assignment rows in nw_assignment, the table of columns with their types and
 * text widths, the damage flags that turn into a damage text, and numbered code lists with their
 * display names. It also builds the Statement values, each SQL with its bound params, for the car
 * actions: close, reopen, flags, legal hold, pickup, title dates and the link to a partner car.
 * These functions build statements and never run them. drawCarId and drawNumber are the only ones
 * here that read through a transport, and they throw net::Error when no value comes back. Bad
 * input from the user throws workflow::UserError before any SQL is built. Dates are bound as ISO
 * text and read back by to_date with kDateFormat.
 */
#include "workflow/assignment.h"

#include "workflow/workflowerror.h"

#include "platform/net/dataset.h"
#include "platform/net/transport.h"

namespace assignment {

namespace {

// One-letter aliases that keep each row of the column table short.
constexpr ColumnType N = ColumnType::Number;
constexpr ColumnType I = ColumnType::Integer;
constexpr ColumnType T = ColumnType::Text;
constexpr ColumnType D = ColumnType::DateTime;

QString latin(const char *text)
{
    return QString::fromLatin1(text);
}

net::Param integer(const char *name, qint64 value)
{
    return {latin(name), net::FieldType::Integer, QVariant(value)};
}

net::Param text(const char *name, const QString &value)
{
    return {latin(name), net::FieldType::Text, QVariant(value)};
}

// Dates travel as ISO text read by TO_DATE with its explicit format: no dependence on the
// server's default date format or language.
const char kDateFormat[] = "YYYY-MM-DD";

// Qt::ISODate writes YYYY-MM-DD, the same layout kDateFormat tells to_date to read.
QString isoDate(const QDate &date)
{
    return date.toString(Qt::ISODate);
}

}  // namespace

// Built once on the first call. The third value is the text width, and it is 0 for columns that
// are not text; damageText cuts its result to PRIMARY_DAMAGE's width of 50.
const QList<Column> &columns()
{
    static const QList<Column> list = {
        // identity and networks
        {"ID", N, 0}, {"ORIGIN_NETWORK_ID", N, 0}, {"NETWORK_ID", N, 0}, {"CTRL_NUM", N, 0},
        {"ISVALID", I, 0}, {"DATE_CREATED", D, 0}, {"ENTERED_BY", T, 20}, {"EDITED_BY", T, 20},
        // claim
        {"INSURANCE_CTRL_NUM", T, 40}, {"ADJUSTER_ID", N, 0}, {"FILING_ID", N, 0},
        {"CLAIM_NUM", T, 40}, {"INSURED", T, 40}, {"CLAIMANT", T, 40}, {"LAWSUIT", I, 0},
        {"PAYEE", T, 40}, {"COMCOD", T, 10}, {"OFFCOD", T, 10}, {"ADJNAM", T, 50},
        {"P_CODE", T, 10}, {"ADJUSTER_COMMENTS", T, 500},
        // vehicle
        {"YEAR", I, 0}, {"MAKE", T, 25}, {"MODEL", T, 50}, {"BODY_TYPE", T, 50},
        {"ENGINE", T, 50}, {"TRANSMISSION", T, 50}, {"TYPE", T, 50}, {"CLASS", T, 50},
        {"TRIM_LEVEL", T, 50}, {"LICENSE_PLATE_NUM", T, 16}, {"LICENSE_STATE", T, 4},
        {"VIN", T, 34}, {"CURRENT_MILEAGE", N, 0}, {"TITLE_MILEAGE", T, 12},
        {"ACTUAL_MILEAGE", I, 0}, {"ACTUAL_VALUE", N, 0}, {"SALVAGE_VALUE", N, 0},
        {"COLOR", T, 20}, {"REPAIR_ESTIMATE", N, 0}, {"MILEAGE_EXEMPT", I, 0},
        {"MILEAGE_EXCEEDS", I, 0},
        // damage
        {"COLLISION", I, 0}, {"FRONT", I, 0}, {"RIGHT_FRONT", I, 0}, {"LEFT_FRONT", I, 0},
        {"REAR", I, 0}, {"RIGHT_REAR", I, 0}, {"LEFT_REAR", I, 0}, {"RIGHT_SIDE", I, 0},
        {"LEFT_SIDE", I, 0}, {"ALL_OVER", I, 0}, {"UNDERCARRIAGE", I, 0}, {"ROLL", I, 0},
        {"FIRE", I, 0}, {"ENGINE_BURN", I, 0}, {"INTERIOR_BURN", I, 0}, {"TOTAL_BURN", I, 0},
        {"HAIL", I, 0}, {"WATER", I, 0}, {"FRESH_WATER", I, 0}, {"SALT_WATER", I, 0},
        {"WATER_LEVEL", N, 0}, {"THEFT", I, 0}, {"OPERABLE", I, 0}, {"NON_OPERABLE", I, 0},
        {"STRIPPED", I, 0}, {"VANDALIZED", I, 0}, {"PRIMARY_DAMAGE", T, 50},
        {"SECONDARY_DAMAGE", T, 50}, {"RECOVERY_DATE", D, 0},
        // location before pickup
        {"BUSINESS_LOCATION", I, 0}, {"LOCATION_CONTACT", T, 40}, {"LOCATION_NAME", T, 40},
        {"LOCATION_ADDRESS", T, 40}, {"LOCATION_CITY", T, 40}, {"LOCATION_STATE", T, 4},
        {"LOCATION_ZIP", T, 20}, {"PHONE_BUSINESS", T, 26}, {"PHONE_HOME", T, 26},
        {"PAYALL", I, 0}, {"RELEASED", I, 0}, {"DRIVER_NAME", T, 50}, {"SPINST1", T, 156},
        {"SPINST2", T, 156}, {"SPINST3", T, 156}, {"DISPOSITION_ID", I, 0},
        {"FINAL_INVOICE_TYPE", I, 0},
        // dates
        {"CALL_DATE", D, 0}, {"LOSS_DATE", D, 0}, {"RELEASE_DATE", D, 0}, {"PICKUP_DATE", D, 0},
        {"SALE_DATE", D, 0}, {"LAST_FAX_DATE", D, 0}, {"DATE_ASSIGNED_TO_POOL", D, 0},
        {"CLOSED_DATE", D, 0}, {"CANCEL_DATE", D, 0}, {"BUYER_DATE", D, 0},
        {"AUCTION_START_DATE", D, 0}, {"AUCTION_END_DATE", D, 0}, {"AUCTION_AWARD_DATE", D, 0},
        // pool
        {"POOL_ID", N, 0}, {"POOL_STOCK_NUM", T, 20}, {"POOL_POOL_ID", N, 0},
        {"POOL_CTRL_NUM", N, 0}, {"POOL_INVENTORY_ID", N, 0},
        // auction
        {"MIN_BID", N, 0}, {"BID_INC", N, 0},
        // sale and buyer
        {"SALE_AMOUNT", N, 0}, {"BUYER_NAME", T, 56}, {"BUYER_ADDRESS", T, 56},
        {"BUYER_CITY", T, 48}, {"BUYER_STATE", T, 4}, {"BUYER_ZIP", T, 18},
        {"BUYER_PHONE", T, 28},
        // fees
        {"PAID_OUT_STORAGE", N, 0}, {"PAID_OUT_WRECKER", N, 0}, {"PAID_OUT_OTHER", N, 0},
        {"POOL_FEE", N, 0}, {"POOL_WRECKER", N, 0}, {"POOL_OTHER", N, 0},
        {"NETWORK_FEE", N, 0}, {"TITLE_FEE", N, 0}, {"TRIP_FEE", N, 0}, {"TELEX_FEE", N, 0},
        // title
        {"TITLE_NUM", T, 34}, {"TITLE_VENDOR_RECEIVED_DATE", D, 0},
        {"TITLE_STATE_SENT_DATE", D, 0}, {"TITLE_STATE_RECEIVED_DATE", D, 0},
        {"TITLE_POOL_SENT_DATE", D, 0}, {"NAME_FOR_TITLE", T, 60},
        {"PREVIOUS_OWNER_INFO", T, 200}, {"SEND_TITLE_TO_POOL", I, 0}, {"TITLE_CODE", T, 25},
        {"TITLE_STATE", T, 2},
        // status
        {"STATUS_NEW_ASSIGNMENT", I, 0}, {"STATUS_NEEDS_PICKUP", I, 0}, {"STATUS_ACTIVE", I, 0},
        {"STATUS_TITLES", I, 0}, {"STATUS_CLOSED", I, 0}, {"ACTION_PENDING", I, 0},
        {"NEEDS_ATTENTION", I, 0}, {"NEW_NOTES", I, 0}, {"CANCELLED", I, 0},
        {"NATB_FLAG", I, 0}, {"CHARGES_DONE", I, 0}, {"TEXT_STATUS", T, 256},
        {"LEGAL_HOLD", I, 0},
        // links and pictures
        {"QV_CARID", N, 0}, {"PICTURE1", T, 500}, {"PICTURE2", T, 500}, {"PICTURE3", T, 500},
        {"PICTURE4", T, 500}, {"PICTURE5", T, 500}, {"PICTURE6", T, 500},
        {"PICTURE7", T, 500}, {"PICTURE8", T, 500}, {"PICTURE9", T, 500},
        {"PICTURE10", T, 500}, {"PICTURE11", T, 500}, {"PICTURE12", T, 500},
    };
    return list;
}

// A linear, case-insensitive search, so "claim_num" finds CLAIM_NUM. It returns a pointer into the
// static list, which stays valid for the whole program, or nullptr for an unknown name.
const Column *findColumn(QStringView name)
{
    for (const Column &c : columns()) {
        if (name.compare(QLatin1StringView(c.name), Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

// For alias "p" with a pool row this gives "name  -  city,state". Without a pool row the case has
// no else branch, so the result is null.
QString poolFullNameSql(const QString &poolAlias)
{
    // Without a pool the separators alone would show (an empty part joins as empty text).
    return QStringLiteral("case when %1.id is not null then %1.pool_name || '  -  ' ||  "
                          "%1.pool_city ||  ','  || %1.pool_state end")
        .arg(poolAlias);
}

// Only a value that reads as exactly 1 counts: "1" and 1.0 are set, while null, 0, 2 and
// non-numeric text are not.
bool isSet(const QVariant &flag)
{
    if (flag.isNull())
        return false;
    bool ok = false;
    const double v = flag.toDouble(&ok);
    return ok && v == 1.0;
}

// Any number of 1 or more means the car is linked; null, 0, negatives and non-numeric values do
// not.
bool isLinkedToPartner(const QVariant &qvCarId)
{
    if (qvCarId.isNull())
        return false;
    bool ok = false;
    const double v = qvCarId.toDouble(&ok);
    return ok && v >= 1.0;
}

// The order here is the order of the damage text and also the 1-based positions flagColumns reads,
// so reordering it changes collisionParts, fireParts and floodParts. WATER reads as FLOOD and
// NON_OPERABLE as INOPERABLE.
const QList<DamageFlag> &damageFlags()
{
    static const QList<DamageFlag> flags = {
        {"COLLISION", "COLLISION,"},   {"FRONT", "FRONT,"},
        {"RIGHT_FRONT", "RIGHT FRONT,"}, {"LEFT_FRONT", "LEFT FRONT,"},
        {"REAR", "REAR,"},             {"RIGHT_REAR", "RIGHT REAR,"},
        {"LEFT_REAR", "LEFT REAR,"},   {"RIGHT_SIDE", "RIGHT SIDE,"},
        {"LEFT_SIDE", "LEFT SIDE,"},   {"ALL_OVER", "ALL OVER,"},
        {"UNDERCARRIAGE", "UNDERCARRIAGE,"}, {"ROLL", "ROLL,"},
        {"FIRE", "FIRE,"},             {"ENGINE_BURN", "ENGINE BURN,"},
        {"INTERIOR_BURN", "INTERIOR BURN,"}, {"TOTAL_BURN", "TOTAL BURN,"},
        {"HAIL", "HAIL,"},             {"WATER", "FLOOD,"},
        {"FRESH_WATER", "FRESH WATER,"}, {"SALT_WATER", "SALT WATER,"},
        {"THEFT", "THEFT,"},           {"OPERABLE", "OPERABLE,"},
        {"NON_OPERABLE", "INOPERABLE,"}, {"STRIPPED", "STRIPPED,"},
        {"VANDALIZED", "VANDALIZED,"},
    };
    return flags;
}

namespace {
// Takes inclusive 1-based positions in damageFlags: 2..12 gives FRONT through ROLL, 14..16 gives
// the three burns, and 19..20 gives FRESH_WATER and SALT_WATER.
QStringList flagColumns(int first, int last)
{
    QStringList out;
    for (int i = first; i <= last; ++i)
        out.append(latin(damageFlags().at(i - 1).column));
    return out;
}
}  // namespace

QStringList collisionParts()
{
    return flagColumns(2, 12);
}

QStringList fireParts()
{
    return flagColumns(14, 16);
}

QStringList floodParts()
{
    return flagColumns(19, 20);
}

// With FRONT and HAIL set the text runs "FRONT,HAIL," and the chop leaves "FRONT,HAIL". With
// nothing set the chop on an empty string leaves it empty.
QString damageText(const std::function<QVariant(const QString &column)> &flagValue)
{
    QString text;
    for (const DamageFlag &f : damageFlags()) {
        if (isSet(flagValue(latin(f.column))))
            text += latin(f.word);
    }
    text.chop(1);
    // Long combinations are cut to 50 characters so the text fits PRIMARY_DAMAGE.
    return text.left(findColumn(u"PRIMARY_DAMAGE")->width);
}

namespace {
CodeList makeList(std::initializer_list<std::pair<int, const char *>> items)
{
    CodeList list;
    for (const auto &[code, name] : items)
        list.append({code, latin(name)});
    return list;
}
}  // namespace

// The codes are the numbers stored in the rows, and each list keeps the order it shows in;
// directions and locationTypes put 1 before 0.
const CodeList &chargeTypes()
{
    static const CodeList l =
        makeList({{5, "Advance Charges"}, {6, "Pool Charges"}, {7, "Network Charges"}});
    return l;
}

const CodeList &checkTypes()
{
    static const CodeList l =
        makeList({{1, "Proceeds From Sale"}, {2, "Advance Charges"}, {3, "Loss On Sale"}});
    return l;
}

const CodeList &invoiceTypes()
{
    static const CodeList l = makeList({{1, "Credit"},
                                        {2, "Advance Charges"},
                                        {3, "Loss On Sale"},
                                        {4, "Cancellation"},
                                        {5, "Final"}});
    return l;
}

const CodeList &directions()
{
    static const CodeList l = makeList({{1, "Incoming"}, {0, "Outgoing"}});
    return l;
}

const CodeList &orgboxTypes()
{
    static const CodeList l = makeList({{1, "Office"}, {2, "Region"}, {3, "Adjuster"}});
    return l;
}

const CodeList &waterLevels()
{
    static const CodeList l = makeList({{0, "None"},
                                        {1, "Below Seats"},
                                        {2, "Above Seats"},
                                        {3, "Dash Lower"},
                                        {4, "Dash Over"},
                                        {5, "Completely (Over Roof)"},
                                        {6, "Unknown"}});
    return l;
}

const CodeList &locationTypes()
{
    static const CodeList l = makeList({{1, "Business"}, {0, "Residence"}});
    return l;
}

const CodeList &finalInvoiceTypes()
{
    static const CodeList l =
        makeList({{0, "Includes NET amount"}, {1, "Includes Charges Only"}});
    return l;
}

// Returns the first entry with the code, or an empty string when the code is not in the list.
QString codeName(const CodeList &list, int code)
{
    for (const Code &c : list) {
        if (c.code == code)
            return c.name;
    }
    return {};
}

// Trims and uppercases first, so " upd" gives "Edit". Any other edit type gives an empty string.
QString changeLogOperationName(const QString &editType)
{
    const QString t = editType.trimmed().toUpper();
    if (t == u"INS")
        return QStringLiteral("Insert");
    if (t == u"UPD")
        return QStringLiteral("Edit");
    if (t == u"DEL")
        return QStringLiteral("Delete");
    return {};
}

QString nextIdSql()
{
    return QStringLiteral("select seq_nw_assignment.nextval nextid from dual");
}

// Takes the next value of the assignment sequence. It throws when the query returns no row or a
// null, so a caller never gets an id of 0.
qint64 drawCarId(net::IDataTransport &transport)
{
    net::Dataset d(&transport);
    d.setReadOnly(true);
    d.setSql(nextIdSql());
    d.open();
    if (d.isEmpty() || d.field(0).isNull())
        throw net::Error(QStringLiteral("No new car id"));
    return d.field(0).asInteger();
}

// Runs the named stored procedure with NETWORK_ID as input and reads its RESULT output; a null
// result throws and names the procedure.
qint64 drawNumber(net::IDataTransport &transport, const char *procedure, qint64 networkId)
{
    net::Dataset d(&transport);
    d.setStoredProcName(latin(procedure));
    d.params().add(QStringLiteral("NETWORK_ID"), net::FieldType::Integer).value = networkId;
    d.params().add(QStringLiteral("RESULT"), net::FieldType::Integer, net::ParamDirection::Out);
    d.execProc();
    const QVariant result = d.params().value(u"RESULT");
    if (result.isNull())
        throw net::Error(QStringLiteral("No number from %1").arg(latin(procedure)));
    return result.toLongLong();
}

Statement closeCar(qint64 id)
{
    // trunc(sysdate) stores the server's date without a time, and action_pending 0 takes the car
    // off the pending lists.
    return {QStringLiteral("update nw_assignment set action_pending = 0, "
                           "closed_date = trunc(sysdate) where id = :id"),
            {integer("id", id)}};
}

namespace {

// "(:id0, :id1, ...)" with each id bound in params.
QString idList(const QList<qint64> &ids, net::Params &params)
{
    // An empty selection throws before any SQL exists. Three ids give "(:id0, :id1, :id2)", with
    // id0..id2 bound to those ids in the same order.
    if (ids.isEmpty())
        throw workflow::UserError(QStringLiteral("No cars selected"));
    QStringList names;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QString name = QStringLiteral("id%1").arg(i);
        names.append(QLatin1Char(':') + name);
        params.setValue(name, ids.at(i), net::FieldType::Integer);
    }
    return QLatin1Char('(') + names.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace

Statement closeCars(const QList<qint64> &ids)
{
    Statement st;
    st.sql = QStringLiteral("update nw_assignment set action_pending = 0, "
                            "closed_date = trunc(sysdate) where id in ") +
             idList(ids, st.params);
    return st;
}

// Uses the singular wording only when count is at most 1 and one car is held. Held numbers 1001
// and 1005 out of 5 give "2 of the 5 selected cars are on legal hold (Control # 1001, 1005)."
// followed by "Close all 5 anyway?".
QString closeHeldCarsQuestion(const QStringList &heldControlNumbers, int count)
{
    const QString numbers = heldControlNumbers.join(QStringLiteral(", "));
    if (count <= 1 && heldControlNumbers.size() == 1)
        return QStringLiteral("Car Control # %1 is on legal hold.\n\nClose it anyway?").arg(numbers);
    return QStringLiteral("%1 of the %2 selected cars are on legal hold (Control # %3).\n\n"
                          "Close all %2 anyway?")
        .arg(heldControlNumbers.size())
        .arg(count)
        .arg(numbers);
}

// Returns only the selected cars with legal_hold = 1, ordered by control number, so the question
// lists the numbers in that order.
Statement heldCars(const QList<qint64> &ids)
{
    Statement st;
    st.sql = QStringLiteral("select id, ctrl_num from nw_assignment where legal_hold = 1 "
                            "and id in ") +
             idList(ids, st.params) + QStringLiteral(" order by ctrl_num");
    return st;
}

Statement reopenCar(qint64 id)
{
    // Sets action_pending back to 1 and leaves closed_date as it was.
    return {QStringLiteral("update nw_assignment set action_pending = 1 where id = :id"),
            {integer("id", id)}};
}

Statement setNeedsAttention(qint64 id, bool on)
{
    return {QStringLiteral("update nw_assignment set needs_attention = :flag where id = :id"),
            {integer("flag", on ? 1 : 0), integer("id", id)}};
}

// The insert selects from nw_assignment, so an id with no row writes no comment, and the update
// then changes nothing.
Statement flagWithComment(qint64 id, qint64 userId, const QString &userName,
                          const QString &comment)
{
    // The comment is written only for a car the session sees, in the same statement as the
    // flag.
    return {QStringLiteral(
                "with flagged_comment as (insert into nw_assignment_comment "
                "(assignment_id, user_id, added_date, username, cmts) "
                "select a.id, :user_id, sysdate, :user_name, :cmts from nw_assignment a "
                "where a.id = :id) "
                "update nw_assignment set needs_attention = 1 where id = :id"),
            {integer("id", id), integer("user_id", userId), text("user_name", userName),
             text("cmts", comment)}};
}

Statement clearNewNotes(qint64 id)
{
    return {QStringLiteral("update nw_assignment set new_notes = 0 where id = :id"),
            {integer("id", id)}};
}

Statement setLegalHold(qint64 id, bool on)
{
    return {QStringLiteral("update nw_assignment set legal_hold = :flag where id = :id"),
            {integer("flag", on ? 1 : 0), integer("id", id)}};
}

// The pool, the date the car was assigned to it and the pickup date are cleared together, so no
// pickup date is left without a pool.
Statement unassignPool(qint64 id)
{
    return {QStringLiteral("update nw_assignment set pool_id = null, "
                           "date_assigned_to_pool = null, pickup_date = null where id = :id"),
            {integer("id", id)}};
}

Statement markPickedUp(qint64 id, const QDate &pickupDate)
{
    // A default-constructed QDate is invalid too, so a pickup date that was never chosen stops
    // here.
    if (!pickupDate.isValid())
        throw workflow::UserError(QStringLiteral("Select Pickup Date"));
    return {QStringLiteral("update nw_assignment set pickup_date = to_date(:pickup_date, '") +
                latin(kDateFormat) + QStringLiteral("') where id = :id"),
            {text("pickup_date", isoDate(pickupDate)), integer("id", id)}};
}

// Maps the title action's tag to the date columns it sets; tag 3 sets two columns. Any other tag
// gives an empty list, which setTitleDates rejects.
QStringList titleDateColumns(int tag)
{
    switch (tag) {
    case 1:
        return {QStringLiteral("title_vendor_received_date")};
    case 2:
        return {QStringLiteral("title_state_sent_date")};
    case 3:
        return {QStringLiteral("title_state_sent_date"), QStringLiteral("title_pool_sent_date")};
    case 4:
        return {QStringLiteral("title_state_received_date")};
    case 5:
        return {QStringLiteral("title_pool_sent_date")};
    default:
        return {};
    }
}

Statement setTitleDates(qint64 id, int tag, const QDate &date)
{
    const QStringList cols = titleDateColumns(tag);
    if (cols.isEmpty())
        throw workflow::UserError(QStringLiteral("Unknown title field to update"));
    Statement st;
    // An invalid date clears the columns to null, and in that case no title_date param is bound.
    const QString value = date.isValid() ? QStringLiteral("to_date(:title_date, '") +
                                               latin(kDateFormat) + QStringLiteral("')")
                                         : QStringLiteral("null");
    QStringList sets;
    // Every column of the action gets the date (tag 3: sent to the state and forwarded to
    // the pool on the same day), or loses it.
    for (const QString &c : cols)
        sets.append(c + QStringLiteral(" = ") + value);
    // For tag 3 with a valid date this gives "set title_state_sent_date = to_date(:title_date,
    // 'YYYY-MM-DD'), title_pool_sent_date = to_date(:title_date, 'YYYY-MM-DD')".
    st.sql = QStringLiteral("update nw_assignment set ") + sets.join(QStringLiteral(", ")) +
             QStringLiteral(" where id = :id");
    if (date.isValid())
        st.params.setValue(QStringLiteral("title_date"), isoDate(date), net::FieldType::Text);
    st.params.setValue(QStringLiteral("id"), id, net::FieldType::Integer);
    return st;
}

qint64 parsePartnerCarId(const QString &typed)
{
    // Trims first, so " 42 " gives 42.
    const QString t = typed.trimmed();
    if (t.isEmpty())
        throw workflow::UserError(
            QStringLiteral("Hallowick Car ID is empty!!! Cannot find the Car!!!"));
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    // Digits only: no sign, blanks or exponent inside the number.
    bool digits = true;
    for (const QChar c : t)
        digits = digits && c.isDigit() && c.unicode() < 128;
    // ok is false for text that is not a number and for a value too large for qint64. "+42"
    // converts but fails the digit test, non-ASCII digits fail the check against 128, and "0"
    // fails v < 1.
    if (!ok || !digits || v < 1)
        throw workflow::UserError(
            QStringLiteral("Hallowick Car ID %1 is not a number!!! Cannot find the Car!!!").arg(t));
    return v;
}

// The cars row is updated only when the assignment row exists, so a missing car id leaves both
// tables unchanged.
Statement linkPartnerCar(qint64 id, qint64 partnerCarId)
{
    // One statement, so both links are written or neither.
    return {QStringLiteral(
                "with link_back as (update cars set nw_assignment_id = :car_id "
                "where carid = :partner_id "
                "and exists (select 1 from nw_assignment a where a.id = :car_id)) "
                "update nw_assignment set qv_carid = :partner_id where id = :car_id"),
            {integer("car_id", id), integer("partner_id", partnerCarId)}};
}

}  // namespace assignment
