#pragma once

// The car record (NW_ASSIGNMENT): its columns with types and widths, the damage flags in
// their fixed order, the code lists shared by several windows, the numbering, and the
// single-column changes other windows make, as statements with bound parameters.

#include "platform/net/params.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace net {
class IDataTransport;
}

namespace assignment {

// --- Columns -----------------------------------------------------------------------------

enum class ColumnType { Number, Integer, Text, DateTime };

struct Column
{
    const char *name;  // upper case, as the client spells it in field lists
    ColumnType type;
    int width;         // text: maximum characters; 0 otherwise
};

// Every column of NW_ASSIGNMENT, grouped by purpose in the order of the editor's field list.
const QList<Column> &columns();
// The column of that name (case ignored); nullptr when the record has none.
const Column *findColumn(QStringView name);

// Columns the client's code names.
inline constexpr char ID[] = "ID";
inline constexpr char ORIGIN_NETWORK_ID[] = "ORIGIN_NETWORK_ID";
inline constexpr char NETWORK_ID[] = "NETWORK_ID";
inline constexpr char CTRL_NUM[] = "CTRL_NUM";
inline constexpr char NEW_NOTES[] = "NEW_NOTES";
inline constexpr char NEEDS_ATTENTION[] = "NEEDS_ATTENTION";
inline constexpr char ACTION_PENDING[] = "ACTION_PENDING";
inline constexpr char LEGAL_HOLD[] = "LEGAL_HOLD";
inline constexpr char QV_CARID[] = "QV_CARID";
inline constexpr char VIN[] = "VIN";

// The companion tables, each keyed to the car by ASSIGNMENT_ID.
inline constexpr char COMMENT_TABLE[] = "NW_ASSIGNMENT_COMMENT";
inline constexpr char CHARGE_TABLE[] = "NW_ASSIGNMENT_CHARGE";
inline constexpr char CHECK_TABLE[] = "NW_CHECK";
inline constexpr char INVOICE_TABLE[] = "NW_INVOICE";

// True for a flag value that counts as set: only 1 (a null or 0 is not set).
bool isSet(const QVariant &flag);
// True when the car is linked to a car of the partner system (QV_CARID of at least 1).
bool isLinkedToPartner(const QVariant &qvCarId);

// The editor's computed POOL_FULL_NAME over the pool joined as alias: name, two blanks, a
// dash, two blanks, city, a comma and state; null without a pool.
QString poolFullNameSql(const QString &poolAlias = QStringLiteral("p"));

// --- Damage ------------------------------------------------------------------------------

struct DamageFlag
{
    const char *column;
    const char *word;  // the word in the damage text, with its comma
};

// The 25 damage flags in the order of the damage text.
const QList<DamageFlag> &damageFlags();
// Flags that are parts of a collision (FRONT .. ROLL), a fire (ENGINE_BURN .. TOTAL_BURN)
// and a flood (FRESH_WATER, SALT_WATER).
QStringList collisionParts();
QStringList fireParts();
QStringList floodParts();
// The damage text: the words of the set flags in order, without the last comma, cut to
// the width of PRIMARY_DAMAGE (50). flagValue gives the value of a column.
QString damageText(const std::function<QVariant(const QString &column)> &flagValue);

// --- Code lists --------------------------------------------------------------------------

struct Code
{
    int code;
    QString name;
};
using CodeList = QList<Code>;

const CodeList &chargeTypes();       // CHARGE_TYPE 5, 6, 7
const CodeList &checkTypes();        // CHECK_TYPE 1..3
const CodeList &invoiceTypes();      // INVOICE_TYPE 1..5
const CodeList &directions();        // INCOMING 1, 0
const CodeList &orgboxTypes();       // NW_ORGBOX.TYPE 1..3
const CodeList &waterLevels();       // WATER_LEVEL 0..6
const CodeList &locationTypes();     // BUSINESS_LOCATION 1, 0
const CodeList &finalInvoiceTypes(); // FINAL_INVOICE_TYPE 0, 1
// The name of code in list; empty for a code the list does not hold.
QString codeName(const CodeList &list, int code);
// The change log's operations: "INS" Insert, "UPD" Edit, "DEL" Delete; empty otherwise.
QString changeLogOperationName(const QString &editType);

// Code lists kept on the server in qv_string, by STRINGTYPE.
enum StringType : int {
    AdvanceChargeTexts = 5,
    PoolChargeTexts = 6,
    NetworkChargeTexts = 7,
    CannedComments = 8,
    TitleCodes = 9,
    MapTemplates = 24,
    ScanOptions = 32,
};

// --- Numbering ---------------------------------------------------------------------------

// The statement that draws a new car id (column NEXTID).
QString nextIdSql();
// The stored procedures that draw a network's next number: input NETWORK_ID (the handler
// network), output RESULT.
inline constexpr char NEXT_CTRL_NUM_PROC[] = "MOSSBRIDGE.GET_NEXT_CTRL_NUM";
inline constexpr char NEXT_CHECK_NUM_PROC[] = "MOSSBRIDGE.GET_NEXT_CHECK_NUM";
inline constexpr char NEXT_INVOICE_NUM_PROC[] = "MOSSBRIDGE.GET_NEXT_INVOICE_NUM";

// Draws a new car id from the sequence.
qint64 drawCarId(net::IDataTransport &transport);
// Runs one of the numbering procedures for the handler network and returns RESULT. Each
// call takes a number of its own, also under concurrent callers; a number taken for a
// car that is then cancelled stays unused (numbers are unique, not gapless).
qint64 drawNumber(net::IDataTransport &transport, const char *procedure, qint64 networkId);

// --- Single-column changes ---------------------------------------------------------------

// One statement with its bound parameters, run through the data module's ExecuteSql.
struct Statement
{
    QString sql;
    net::Params params;
};

Statement closeCar(qint64 id);
// Refused (UserError) for an empty list.
Statement closeCars(const QList<qint64> &ids);
// The cars among ids that are on legal hold: their ID and CTRL_NUM. Refused for an empty list.
Statement heldCars(const QList<qint64> &ids);
// The question asked before closing cars of which some are on legal hold (their control
// numbers given), out of count cars to close.
QString closeHeldCarsQuestion(const QStringList &heldControlNumbers, int count);
Statement reopenCar(qint64 id);
Statement setNeedsAttention(qint64 id, bool on);
// Flags the car for attention and stores the comment with it, in one statement: both or
// neither. The comment is stored as the user typed it, bound.
Statement flagWithComment(qint64 id, qint64 userId, const QString &userName,
                          const QString &comment);
Statement clearNewNotes(qint64 id);
Statement setLegalHold(qint64 id, bool on);
Statement unassignPool(qint64 id);
Statement markPickedUp(qint64 id, const QDate &pickupDate);

// The title date columns set by the title actions (tags 1 to 5; tag 3 sets two columns).
QStringList titleDateColumns(int tag);
// Marks (a valid date) or clears (a null date) the title date columns of tag. Refused
// with "Unknown title field to update" for a tag outside 1..5. Tag 3 (sent to the state and
// forwarded to the pool) keeps a state-sent date the car already has when it marks, and
// when it clears, clears the state-sent date only where it is the one it set (the same day
// as the pool-sent date).
Statement setTitleDates(qint64 id, int tag, const QDate &date);

// The partner car id as the user typed it: a whole number of at least 1, else refused
// with a message naming the text.
qint64 parsePartnerCarId(const QString &typed);
// Links the car with the partner car in one statement: the partner car's link back and
// the car's QV_CARID. The link back is written only for a car the session can see.
Statement linkPartnerCar(qint64 id, qint64 partnerCarId);

}  // namespace assignment
