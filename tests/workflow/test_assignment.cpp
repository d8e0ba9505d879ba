// The car record's rules without a server: damage text, flags, code lists, the
// single-column statements (every outside value bound) and the car list statements.

#include "workflow/assignment.h"
#include "workflow/carlistdetail.h"
#include "workflow/carlistsql.h"
#include "workflow/subfiltermenuitem.h"
#include "workflow/workflowerror.h"

#include "platform/net/params.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHash>

using namespace assignment;

namespace {

// Turns a flag hash into the column lookup that damageText takes. A column missing from the hash
// comes back as an invalid QVariant, and isSet treats that as not set, so a test only has to list
// the flags it turns on.
QString damageOf(const QHash<QString, QVariant> &flags)
{
    return damageText([&](const QString &c) { return flags.value(c); });
}

// The names a statement uses as parameters, in order of first use.
QStringList namesIn(const QString &sql)
{
    // Names come back deduplicated without regard to case, and each keeps the spelling of its
    // first use. For example, ":id and :ID" gives ["id"].
    QStringList out;
    for (const net::SqlName &n : net::scanSqlNames(sql)) {
        if (!out.contains(n.name, Qt::CaseInsensitive))
            out.append(n.name);
    }
    return out;
}

// Every parameter of the statement has a bound value and vice versa.
void expectFullyBound(const Statement &st)
{
    // Both lists are lowered and sorted, so neither case nor order matters. A name that is bound
    // but never used, or used but never bound, makes the two lists differ, and the failure message
    // carries the whole statement.
    QStringList bound = st.params.names();
    QStringList used = namesIn(st.sql);
    for (QString &s : bound)
        s = s.toLower();
    for (QString &s : used)
        s = s.toLower();
    bound.sort();
    used.sort();
    EXPECT_EQ(bound, used) << st.sql.toStdString();
}

}  // namespace

TEST(DamageText, FollowsTheFixedOrderWithoutTrailingComma)
{
    // An empty hash gives an empty string with no stray comma. Two flags come out in the fixed
    // order, FRONT before ROLL, whatever order the hash holds them in.
    EXPECT_EQ(damageOf({}), QString());
    EXPECT_EQ(damageOf({{"ROLL", 1}, {"FRONT", 1}}), QStringLiteral("FRONT,ROLL"));
    // WATER reads FLOOD and NON_OPERABLE reads INOPERABLE.
    EXPECT_EQ(damageOf({{"NON_OPERABLE", 1}, {"WATER", 1}}), QStringLiteral("FLOOD,INOPERABLE"));
}

TEST(DamageText, OnlyTheValueOneCountsAsSet)
{
    // FRONT is null, REAR is 0 and HAIL is 2, so none of them is set. THEFT is 1.0 and counts,
    // which shows that the value one counts whether it is held as an integer or a double.
    EXPECT_EQ(damageOf({{"FRONT", QVariant()}, {"REAR", 0}, {"HAIL", 2}, {"THEFT", 1.0}}),
              QStringLiteral("THEFT"));
    EXPECT_FALSE(isSet(QVariant()));
    // A text is set only when it reads as the value one: "1" counts and "x" does not.
    EXPECT_FALSE(isSet(QStringLiteral("x")));
    EXPECT_TRUE(isSet(QStringLiteral("1")));
}

TEST(DamageText, IsCutToTheWidthOfPrimaryDamage)
{
    // With every flag set, the joined names are cut to exactly 50 characters. Only the length and
    // the opening names are checked, not where the cut falls.
    QHash<QString, QVariant> all;
    for (const DamageFlag &f : damageFlags())
        all.insert(QString::fromLatin1(f.column), 1);
    const QString text = damageOf(all);
    EXPECT_EQ(text.size(), 50);
    EXPECT_TRUE(text.startsWith(QStringLiteral("COLLISION,FRONT,RIGHT FRONT,")));
}

TEST(DamageFlags, GroupsAndOrder)
{
    // There are 25 flags in all. The collision group holds 11 of them, running from FRONT to ROLL.
    ASSERT_EQ(damageFlags().size(), 25);
    EXPECT_EQ(collisionParts().first(), QStringLiteral("FRONT"));
    EXPECT_EQ(collisionParts().last(), QStringLiteral("ROLL"));
    EXPECT_EQ(collisionParts().size(), 11);
    EXPECT_EQ(fireParts(), (QStringList{"ENGINE_BURN", "INTERIOR_BURN", "TOTAL_BURN"}));
    EXPECT_EQ(floodParts(), (QStringList{"FRESH_WATER", "SALT_WATER"}));
    // WATER_LEVEL stands between SALT_WATER and THEFT in the record.
    const auto &cols = columns();
    // Each index starts at -1, so a column that is missing from the record fails the adjacency
    // checks below instead of passing by chance.
    qsizetype salt = -1, level = -1, theft = -1;
    for (qsizetype i = 0; i < cols.size(); ++i) {
        const QLatin1StringView n(cols[i].name);
        if (n == QLatin1StringView("SALT_WATER")) salt = i;
        if (n == QLatin1StringView("WATER_LEVEL")) level = i;
        if (n == QLatin1StringView("THEFT")) theft = i;
    }
    EXPECT_EQ(level, salt + 1);
    EXPECT_EQ(theft, level + 1);
}

TEST(PartnerLink, NullAndZeroMeanNotLinked)
{
    // Null, zero and negative partner ids all mean not linked. Only a positive id counts as a
    // link.
    EXPECT_FALSE(isLinkedToPartner(QVariant()));
    EXPECT_FALSE(isLinkedToPartner(0));
    EXPECT_FALSE(isLinkedToPartner(-4));
    EXPECT_TRUE(isLinkedToPartner(QVariant(qlonglong(1))));
}

TEST(CodeLists, NamesByCode)
{
    EXPECT_EQ(codeName(chargeTypes(), 6), QStringLiteral("Pool Charges"));
    EXPECT_EQ(codeName(checkTypes(), 3), QStringLiteral("Loss On Sale"));
    EXPECT_EQ(codeName(invoiceTypes(), 5), QStringLiteral("Final"));
    // A code outside the list gives an empty name rather than an error, and an unknown change-log
    // operation does the same.
    EXPECT_EQ(codeName(invoiceTypes(), 6), QString());
    EXPECT_EQ(codeName(directions(), 0), QStringLiteral("Outgoing"));
    EXPECT_EQ(codeName(orgboxTypes(), 3), QStringLiteral("Adjuster"));
    EXPECT_EQ(codeName(waterLevels(), 5), QStringLiteral("Completely (Over Roof)"));
    EXPECT_EQ(codeName(locationTypes(), 0), QStringLiteral("Residence"));
    EXPECT_EQ(codeName(finalInvoiceTypes(), 1), QStringLiteral("Includes Charges Only"));
    EXPECT_EQ(changeLogOperationName(QStringLiteral("upd")), QStringLiteral("Edit"));
    EXPECT_EQ(changeLogOperationName(QStringLiteral("XYZ")), QString());
}

TEST(Statements, EveryValueIsBound)
{
    // Every builder gets id 12, and the comment text passed to flagWithComment holds "12" and a
    // quote. So the check below that "12" never appears in the SQL proves that both the id and the
    // user's text are bound, not pasted into the statement.
    const QList<Statement> all = {
        closeCar(12), closeCars({1, 2, 3}), reopenCar(12), setNeedsAttention(12, true),
        setNeedsAttention(12, false), clearNewNotes(12), setLegalHold(12, true),
        unassignPool(12), markPickedUp(12, QDate(2026, 12, 1)),
        setTitleDates(12, 3, QDate(2026, 12, 1)), setTitleDates(12, 1, QDate()),
        setTitleDates(12, 3, QDate()), linkPartnerCar(12, 99),
        flagWithComment(12, 5, QStringLiteral("ann"), QStringLiteral("ATTENTION : it's 12"))};
    for (const Statement &st : all) {
        expectFullyBound(st);
        EXPECT_FALSE(st.sql.contains(QStringLiteral("12"))) << st.sql.toStdString();
    }
}

TEST(Statements, DatesGoThroughToDateWithFormat)
{
    // The date is bound as an ISO string and read back through to_date with an explicit format, so
    // the server's date setting plays no part. An invalid QDate is refused with a UserError.
    const Statement st = markPickedUp(7, QDate(2026, 3, 4));
    EXPECT_TRUE(st.sql.contains(QStringLiteral("to_date(:pickup_date, 'YYYY-MM-DD')")));
    EXPECT_EQ(st.params.value(u"pickup_date").toString(), QStringLiteral("2026-03-04"));
    EXPECT_THROW(markPickedUp(7, QDate()), workflow::UserError);

    // Tag 3 sets both dates to the picked one, and clears both.
    const Statement both = setTitleDates(7, 3, QDate(2026, 3, 4));
    // Tag 3 writes both title columns from the single bound title_date.
    EXPECT_TRUE(both.sql.contains(QStringLiteral(
        "title_state_sent_date = to_date(:title_date, 'YYYY-MM-DD'), title_pool_sent_date = "
        "to_date(:title_date, 'YYYY-MM-DD')")));
    EXPECT_TRUE(setTitleDates(7, 3, QDate())
                    .sql.contains(QStringLiteral(
                        "title_state_sent_date = null, title_pool_sent_date = null")));
    // Tag 5 with no date clears the pool date and binds no title_date at all, so the statement
    // stays fully bound.
    const Statement clear = setTitleDates(7, 5, QDate());
    EXPECT_TRUE(clear.sql.contains(QStringLiteral("title_pool_sent_date = null")));
    EXPECT_FALSE(clear.params.contains(u"title_date"));
}

TEST(Statements, UnknownTitleTagIsRefused)
{
    // FAIL is reached only if tag 6 is accepted. The refusal has to carry the exact user-facing
    // text. Tag 0 is refused as well.
    try {
        setTitleDates(7, 6, QDate(2026, 1, 1));
        FAIL() << "tag 6 was accepted";
    } catch (const workflow::UserError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("Unknown title field to update"));
    }
    EXPECT_THROW(setTitleDates(7, 0, QDate()), workflow::UserError);
}

TEST(Statements, CloseManyBindsEachId)
{
    // Each id gets its own numbered parameter, :id0, :id1 and so on, in the order given. An empty
    // list is refused instead of producing "in ()".
    const Statement st = closeCars({5, 6});
    EXPECT_TRUE(st.sql.endsWith(QStringLiteral("where id in (:id0, :id1)")));
    EXPECT_EQ(st.params.value(u"id1").toLongLong(), 6);
    EXPECT_THROW(closeCars({}), workflow::UserError);
}

TEST(PartnerCarId, OnlyWholeNumbersAreAccepted)
{
    // Surrounding spaces are trimmed. The bad inputs cover empty text, blanks, SQL text, signs,
    // zero, decimals, exponents, hex and a number too large for the type, and each must throw.
    EXPECT_EQ(parsePartnerCarId(QStringLiteral(" 4711 ")), 4711);
    for (const char *bad : {"", "   ", "12 or 1=1", "1;delete from cars", "-3", "0", "1e5",
                            "+5", "12.0", "0x10", "99999999999999999999"}) {
        EXPECT_THROW(parsePartnerCarId(QString::fromLatin1(bad)), workflow::UserError) << bad;
    }
    // The refusal names the rejected input, so the user sees what was wrong.
    try {
        parsePartnerCarId(QStringLiteral("abc"));
    } catch (const workflow::UserError &e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("abc")));
    }
}

TEST(Columns, WidthsAndLookup)
{
    // The lookup ignores case: "vin" finds the VIN column. An unknown name gives nullptr.
    ASSERT_NE(findColumn(u"vin"), nullptr);
    EXPECT_EQ(findColumn(u"VIN")->width, 34);
    EXPECT_EQ(findColumn(u"SPINST3")->width, 156);
    EXPECT_EQ(findColumn(u"NOPE"), nullptr);
    QStringList names;
    for (const Column &c : columns())
        names.append(QString::fromLatin1(c.name));
    // removeDuplicates returns how many entries it dropped, so 0 proves that every column name is
    // unique.
    EXPECT_EQ(names.removeDuplicates(), 0);
}

// --- Car list statements ---------------------------------------------------------------

TEST(CarListSql, NetworkClauseNamesTheNetworkTwice)
{
    // The network id is written into the clause as a number, not bound. networkClause matches a
    // car by its current or its origin network, while ownNetworkClause matches only the current
    // one.
    EXPECT_EQ(carlist::networkClause(7), QStringLiteral("(network_id = 7 or origin_network_id = 7)"));
    EXPECT_EQ(carlist::ownNetworkClause(7), QStringLiteral("(network_id = 7)"));
}

TEST(CarListSql, ListStatementShape)
{
    // The list statement joins its lines with CRLF and keeps the :Security and :SubFilter
    // placeholders for later substitution.
    const auto st = carlist::TListStatement::forView(QStringLiteral("VW_NW_NEW_ASSIGNMENT"));
    EXPECT_EQ(st.text(), QStringLiteral("select * \r\nfrom VW_NW_NEW_ASSIGNMENT\r\n"
                                        "where  :Security and :SubFilter"));
}

TEST(CarListSql, RowStatementKeepsNetworkClauseAndBindsTheKey)
{
    const auto st = carlist::TListStatement::forView(QStringLiteral("VW_NW_NEW_ASSIGNMENT"));
    // The row statement puts the given network clause in place of the placeholders and adds the
    // key condition, bound as row_key, so the reread of one row never depends on the security or
    // sub-filter text.
    const Statement row = st.rowStatement(carlist::networkClause(7), QStringLiteral("ID"), 1234);
    EXPECT_EQ(row.sql, QStringLiteral("select * \r\nfrom VW_NW_NEW_ASSIGNMENT\r\n"
                                      "where (network_id = 7 or origin_network_id = 7) and "
                                      "(ID = :row_key)"));
    EXPECT_EQ(row.params.value(u"row_key").toLongLong(), 1234);
    EXPECT_FALSE(row.sql.contains(QStringLiteral(":Security")));
}

TEST(CarListSql, RowStatementOfAListWithWhereInsideItsSelect)
{
    // A select line that itself holds "where" (a sub-select) and a condition over two
    // lines: the row statement is built from the parts, not by searching the text.
    carlist::TListStatement st(
        {QStringLiteral("Select VW_NW_ACTIVE.*,"),
         QStringLiteral("(select charges_done from nw_assignment"),
         QStringLiteral(" where id = VW_NW_ACTIVE.id) as charges_done"),
         QStringLiteral("from VW_NW_ACTIVE")},
        {QStringLiteral("where :Security "), QStringLiteral("and :SubFilter")},
        {QStringLiteral("order by ctrl_num")});
    // Only the where part is replaced. The select lines, including the inner " where" of the
    // sub-select, stay as they are, and the order by part follows the new condition.
    const Statement row = st.rowStatement(carlist::networkClause(3), QStringLiteral("ID"), 5);
    EXPECT_TRUE(row.sql.contains(QStringLiteral(" where id = VW_NW_ACTIVE.id) as charges_done\r\n"
                                                "from VW_NW_ACTIVE\r\nwhere (network_id = 3")));
    EXPECT_TRUE(row.sql.endsWith(QStringLiteral("(ID = :row_key)\r\norder by ctrl_num")));
    EXPECT_FALSE(row.sql.contains(QStringLiteral("SubFilter")));
}

TEST(CarListSql, KeyColumnMustBeAPlainName)
{
    const auto st = carlist::TListStatement::forView(QStringLiteral("VW_NW_CHECKS"));
    // The key column must be a plain name that starts with a letter. Empty text, expressions, a
    // leading digit, a semicolon and qualified names are refused, and CHECK_ID is accepted.
    for (const char *bad : {"", "ID or 1=1", "1ID", "ID;", "a.id"})
        EXPECT_THROW(st.rowStatement(carlist::networkClause(1), QString::fromLatin1(bad), 1),
                     workflow::UserError)
            << bad;
    EXPECT_NO_THROW(st.rowStatement(carlist::networkClause(1), QStringLiteral("CHECK_ID"), 1));
}

TEST(SubFilterMenuItem, FirstSkipsOtherItems)
{
    // QAction objects need an application object to exist first. argc stays alive for the whole
    // test because QGuiApplication keeps a reference to it.
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QAction plain(QStringLiteral("plain"));
    TSubFilterMenuItem separator(QStringLiteral("-"));
    separator.setSeparator(true);
    TSubFilterMenuItem active(QStringLiteral("Active"));
    active.WhereClause = QStringLiteral("(action_pending = 1)");
    // The plain QAction and the separator are both passed over, and the first real sub-filter item
    // is returned. A list without one gives nullptr.
    EXPECT_EQ(TSubFilterMenuItem::first({&plain, &separator, &active}), &active);
    EXPECT_EQ(TSubFilterMenuItem::first({&plain}), nullptr);
}

TEST(CarListDetail, CalculatedFields)
{
    EXPECT_EQ(carlist::cityStateZip(QStringLiteral("Dallas"), QStringLiteral("TX"), QStringLiteral("75201")),
              QStringLiteral("Dallas, TX 75201"));
    // Null parts still keep both separators, giving a comma followed by two spaces.
    EXPECT_EQ(carlist::cityStateZip(QVariant(), QVariant(), QVariant()), QStringLiteral(",  "));
    EXPECT_EQ(carlist::businessOrResidential(1), QStringLiteral("Business"));
    EXPECT_EQ(carlist::businessOrResidential(QVariant()), QStringLiteral("Residential"));
    EXPECT_EQ(carlist::closedLabel(1), QStringLiteral("Action Pending"));
    EXPECT_EQ(carlist::closedLabel(0), QStringLiteral("Closed"));
}

TEST(CarListDetail, NewNotesRowColours)
{
    const QColor text(Qt::black);
    // A car with new notes that is not selected gets a cyan background and keeps the given text
    // colour. When it is selected, it gets a dark blue background with cyan text.
    const auto plain = carlist::newNotesColors(1, false, text);
    EXPECT_EQ(plain.background, QColor(Qt::cyan));
    EXPECT_EQ(plain.foreground, text);
    const auto selected = carlist::newNotesColors(1, true, text);
    EXPECT_EQ(selected.background, QColor(Qt::darkBlue));
    EXPECT_EQ(selected.foreground, QColor(Qt::cyan));
    // With no new notes, whether the flag is 0 or null, the background is invalid, which leaves
    // the row's normal colours in place.
    EXPECT_FALSE(carlist::newNotesColors(0, true, text).background.isValid());
    EXPECT_FALSE(carlist::newNotesColors(QVariant(), false, text).background.isValid());
}
