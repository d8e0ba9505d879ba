/*
 * Turns one list filter (mode, field, values) into either a test of rows held in memory
 * (LocalTest) or an SQL condition whose typed values are bound in net::Params (serverCondition).
 * normalise prepares a request first: a too-short value or an unknown mode gives NoFilter, and a
 * Contains value starting with "~" becomes NotContains. On the server path, field names go into
 * the SQL text as written, so they are checked against carlist::isPlainName, and values that do
 * not fit the column raise workflow::UserError. Year, make and model searches travel as five-item
 * comma text, written by yearMakeModelValue and read back by parseYearMakeModelValue.
 */
#include "workflow/listfilter.h"

#include "frame/ucl/texts.h"
#include "workflow/carlistsql.h"
#include "workflow/workflowerror.h"

#include <QStringList>

namespace listfilter {

namespace {

// The to_date format that matches isoDate's yyyy-MM-dd text, so range dates are sent as text and
// turned into dates by the server.
const QString kDateSql = QStringLiteral("'YYYY-MM-DD'");

// A typed value as a message shows it: long texts are cut.
QString shown(const QString &text)
{
    constexpr int kMax = 40;
    // A 50-character value is cut to its first 40 characters plus "...", which gives 43 characters
    // in the message.
    return text.size() > kMax ? text.left(kMax) + QStringLiteral("...") : text;
}

QString isoDate(const QDate &date)
{
    // The fixed text form bound for the DateRange limits. It does not depend on the workstation's
    // date order.
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

void requireField(const Filter &filter)
{
    // The field is placed into the SQL text rather than bound as a parameter, so any name that
    // isPlainName rejects stops the search here.
    if (!carlist::isPlainName(filter.field))
        throw workflow::UserError(
            QStringLiteral("Cannot search in \"%1\".").arg(shown(filter.field)));
}

// The column as text for the text comparisons.
QString textColumn(const QString &field, ColumnKind kind)
{
    // Unknown columns are compared as they stand. Number and date-time columns are cast, so
    // upper() and like get text: a number column PRICE becomes "cast(PRICE as varchar)".
    if (kind == ColumnKind::Text || kind == ColumnKind::Unknown)
        return field;
    return QStringLiteral("cast(") + field + QStringLiteral(" as varchar)");
}

qint64 requireWholeNumber(const QString &text)
{
    const std::optional<qint64> n = parseDecimal(text);
    // Text that parseDecimal rejects, such as "12.5", "0x1F" or an empty key, ends the search with
    // this message.
    if (!n)
        throw workflow::UserError(QStringLiteral("\"%1\" is not a whole number.").arg(shown(text)));
    return *n;
}

QDate requireDate(const QString &text)
{
    const QDate d = parseSearchDate(text);
    // parseSearchDate trims the text and accepts only month-first forms; anything else, including
    // empty text, is refused.
    if (!d.isValid())
        throw workflow::UserError(
            QStringLiteral("\"%1\" is not a date (MM/DD/YYYY).").arg(shown(text)));
    return d;
}

// Binds one value compared with a column of the kind: a number column takes a whole number,
// any other column the text.
void bindValue(net::Params &params, const QString &name, const QString &text, ColumnKind kind)
{
    // A number column accepts only a whole decimal number. Any other text throws rather than being
    // bound as text.
    if (kind == ColumnKind::Number) {
        params.setValue(name, requireWholeNumber(text), net::FieldType::Integer);
        return;
    }
    if (kind == ColumnKind::Unknown) {
        // For an unknown column, "42" is bound as the integer 42, while "42a" falls through and is
        // bound as the text "42a".
        if (const std::optional<qint64> n = parseDecimal(text)) {
            params.setValue(name, *n, net::FieldType::Integer);
            return;
        }
    }
    // Text and date-time columns, and unknown columns whose value is not a number, bind the text
    // unchanged.
    params.setValue(name, text, net::FieldType::Text);
}

QString containsPattern(const QString &value)
{
    // The value is escaped first, so "50%" becomes "%50!%%" and its own "%" matches only a percent
    // sign.
    return QLatin1Char('%') + escapeLike(value) + QLatin1Char('%');
}

QStringList items(const QString &commaText, int count)
{
    QStringList out = ucl::FromCommaText(commaText);
    // Pads with empty strings so callers can index 0..count-1 without a range check. Extra items
    // beyond count are kept.
    while (out.size() < count)
        out.append(QString());
    return out;
}

} // namespace

bool isKnownMode(int mode)
{
    // Every other number, such as 5, counts as unknown, and normalise turns it into NoFilter.
    switch (mode) {
    case NoFilter:
    case Equal:
    case EqualNoCase:
    case Contains:
    case NotContains:
    case YearMakeModel:
    case DateRange:
    case KeyList:
    case Condition:
        return true;
    default:
        return false;
    }
}

QString caption(const Filter &f)
{
    switch (f.mode) {
    case Equal:
        return f.field + QStringLiteral(" = ") + f.value;
    case EqualNoCase:
        return f.field + QStringLiteral(" ~ ") + f.value;
    case Contains:
    case NotContains:
        return f.value + QStringLiteral(" in ") + f.field;
    case YearMakeModel: {
        // Reads the caption items from value2, in the form yearMakeModelCaptionItems builds. The
        // search items in value are not used here.
        const QStringList c = items(f.value2, 5);
        return QStringLiteral("Year=%1, Make=%2, Model=%3, %4, %5")
            .arg(c.at(0), c.at(1), c.at(2), c.at(3), c.at(4));
    }
    case DateRange:
        return f.field + QStringLiteral(" between ") + f.value + QStringLiteral(" and ") + f.value2;
    case KeyList:
        return QStringLiteral("Selected Rows");
    case Condition:
        // A Condition filter shows its caption from value2 as it is.
        return f.value2;
    default:
        return QStringLiteral("None");
    }
}

Request normalise(Filter filter, int minLength)
{
    Request r;
    // The length check comes first and applies to every mode. Its count includes a leading "~":
    // with minLength 3, "~ab" passes and becomes NotContains "ab".
    if (filter.value.size() < minLength) {
        filter.mode = NoFilter;
        r.tooShort = true;
    }
    // Only Contains is rewritten. A filter already turned off above keeps NoFilter.
    if (filter.mode == Contains && filter.value.startsWith(QLatin1Char('~'))) {
        filter.mode = NotContains;
        filter.value.remove(0, 1);
    }
    // An unknown mode is turned off quietly, and tooShort stays false.
    if (!isKnownMode(filter.mode))
        filter.mode = NoFilter;
    r.filter = std::move(filter);
    return r;
}

QString tooShortMessage(int minLength)
{
    return QStringLiteral("Filter String Too Short!  Minimum Size is ") +
           QString::number(minLength);
}

QDate parseSearchDate(const QString &text)
{
    const QString t = text.trimmed();
    // The padded form is tried first. The single-digit form is tried only when the first gives no
    // valid date.
    for (const char *format : {"MM/dd/yyyy", "M/d/yyyy"}) {
        const QDate d = QDate::fromString(t, QString::fromLatin1(format));
        if (d.isValid())
            return d;
    }
    return {};
}

QString searchDateText(const QDate &date)
{
    // The output is always zero-padded, so parseSearchDate reads it back with its first format.
    return date.toString(QStringLiteral("MM/dd/yyyy"));
}

QString escapeLike(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Each "!", "%" or "_" gets a "!" before it: "a_b!" becomes "a!_b!!". This pairs with
        // "escape '!'" in the SQL built below.
        if (c == u'!' || c == u'%' || c == u'_')
            out += QLatin1Char('!');
        out += c;
    }
    return out;
}

std::optional<qint64> parseDecimal(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype start = 0;
    // A sign is accepted only as the first character.
    if (!t.isEmpty() && (t.front() == u'-' || t.front() == u'+'))
        start = 1;
    // Covers both empty text (start 0) and a lone "+" or "-" (start 1).
    if (t.size() == start)
        return std::nullopt;
    for (qsizetype i = start; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // Only ASCII digits pass, so blanks inside the text, hex and exponents are refused before
        // conversion.
        if (c.unicode() < '0' || c.unicode() > '9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 n = t.toLongLong(&ok, 10);
    // toLongLong still fails when the digits exceed the qint64 range, for example a 20-digit
    // number.
    if (!ok)
        return std::nullopt;
    return n;
}

// --- Local test ---------------------------------------------------------------------------------

LocalTest::LocalTest(const Filter &filter) : m_filter(filter)
{
    // Uppercased once here, so each row test uppercases only the row's text.
    m_upper = filter.value.toUpper();
    if (filter.mode == DateRange) {
        const QDate from = parseSearchDate(filter.value);
        const QDate to = parseSearchDate(filter.value2);
        // A date that does not parse leaves its limit invalid, and then passesDate rejects every
        // row.
        if (from.isValid())
            m_from = from.startOfDay();
        if (to.isValid())
            m_to = to.startOfDay();
    }
    if (filter.mode == KeyList) {
        // "1, 2" gives the keys "1" and "2". An empty value gives the single key "", so only rows
        // that show "" pass.
        for (const QString &key : filter.value.split(QLatin1Char(',')))
            m_keys.insert(key.trimmed());
    }
}

bool LocalTest::passesText(const QString &text) const
{
    switch (m_filter.mode) {
    case Equal:
        // Exact and case-sensitive; the row text is not trimmed.
        return text == m_filter.value;
    case EqualNoCase:
        return text.toUpper() == m_upper;
    case Contains:
        // An empty value is contained in every text, so every row passes.
        return text.toUpper().contains(m_upper);
    case NotContains:
        return !text.toUpper().contains(m_upper);
    case KeyList:
        // Row text is compared untrimmed against the trimmed keys.
        return m_keys.contains(text);
    case DateRange:
        // Date ranges are tested through passesDate; testsDate tells the caller which test to use.
        return false;
    default:
        // NoFilter, YearMakeModel, Condition and unknown modes pass every row held in memory.
        return true;
    }
}

bool LocalTest::passesDate(const QDateTime &dateTime) const
{
    // Filters that are not date ranges pass every row.
    if (m_filter.mode != DateRange)
        return true;
    // Midnight of the last day is inside, any later time of that day outside.
    return dateTime.isValid() && m_from.isValid() && m_to.isValid() && m_from <= dateTime &&
           dateTime <= m_to;
}

// --- Server condition ---------------------------------------------------------------------------

ServerCondition serverCondition(const Filter &f, ColumnKind kind, const QString &conditionSql,
                                const net::Params &conditionParams)
{
    // Each case fills c.sql and c.params. YearMakeModel returns its own condition instead.
    ServerCondition c;
    switch (f.mode) {
    case Equal:
        requireField(f);
        c.sql = f.field + QStringLiteral(" = :flt_value");
        bindValue(c.params, QStringLiteral("flt_value"), f.value, kind);
        // A date-time column is compared as text. bindValue has already bound the value as text
        // for this kind.
        if (kind == ColumnKind::DateTime)
            c.sql = textColumn(f.field, kind) + QStringLiteral(" = :flt_value");
        break;
    case EqualNoCase:
        requireField(f);
        c.sql = QStringLiteral("upper(") + textColumn(f.field, kind) +
                QStringLiteral(") = upper(:flt_value)");
        // Bound always as text, whatever the column kind, because both sides go through upper().
        c.params.setValue(QStringLiteral("flt_value"), f.value, net::FieldType::Text);
        break;
    case Contains:
    case NotContains: {
        requireField(f);
        const QString test =
            QStringLiteral("upper(") + textColumn(f.field, kind) + QStringLiteral(")") +
            (f.mode == Contains ? QStringLiteral(" like ") : QStringLiteral(" not like ")) +
            QStringLiteral("upper(:flt_value) escape '!'");
        // A row without a value does not contain the text.
        c.sql = f.mode == Contains ? test : QStringLiteral("%1 is null or %2").arg(f.field, test);
        c.params.setValue(QStringLiteral("flt_value"), containsPattern(f.value),
                          net::FieldType::Text);
        break;
    }
    case YearMakeModel:
        // Uses neither field nor kind. Reads the search items from value and can throw for a bad
        // year.
        return yearMakeModelCondition(parseYearMakeModelValue(f.value));
    case DateRange: {
        requireField(f);
        const QDate from = requireDate(f.value);
        // Both limits are checked before any SQL is built. A start after the end is not refused;
        // it simply matches no rows.
        const QDate to = requireDate(f.value2);
        // to_date gives the start of the day, so a date-time later on the last day falls outside,
        // as in LocalTest.
        c.sql = QStringLiteral("%1 >= to_date(:flt_from, %2) and %1 <= to_date(:flt_to, %2)")
                    .arg(f.field, kDateSql);
        c.params.setValue(QStringLiteral("flt_from"), isoDate(from), net::FieldType::Text);
        c.params.setValue(QStringLiteral("flt_to"), isoDate(to), net::FieldType::Text);
        break;
    }
    case KeyList: {
        requireField(f);
        QStringList names;
        for (const QString &key : f.value.split(QLatin1Char(','))) {
            // Each key gets its own parameter: "3, 5" gives "ID in (:flt_k0, :flt_k1)".
            const QString name = QStringLiteral("flt_k%1").arg(names.size());
            bindValue(c.params, name, key.trimmed(),
                      kind == ColumnKind::Unknown ? ColumnKind::Number : kind);
            names << QLatin1Char(':') + name;
        }
        c.sql =
            f.field + QStringLiteral(" in (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
        break;
    }
    case Condition:
        // The field is not checked here. An empty conditionSql falls back to "1=1".
        c.sql = conditionSql.isEmpty() ? QStringLiteral("1=1") : conditionSql;
        c.params = conditionParams;
        break;
    default:
        // NoFilter and unknown modes match every row.
        c.sql = QStringLiteral("1=1");
        break;
    }
    return c;
}

// --- Year, make and model
// -------------------------------------------------------------------------

bool isValidYear(const QString &year)
{
    // A whole number that is a year of the calendar (1 to 9999), as 1 January of it.
    const QString y = year.trimmed();
    // An empty year means any year.
    if (y.isEmpty())
        return true;
    for (qsizetype i = 0; i < y.size(); ++i) {
        const char16_t c = y.at(i).unicode();
        // A sign is allowed only in first place and only when digits follow. "+12" passes the
        // loop, and "-5" fails the range test below.
        const bool sign = i == 0 && (c == u'+' || c == u'-') && y.size() > 1;
        if (!sign && (c < u'0' || c > u'9'))
            return false;
    }
    bool ok = false;
    const int value = y.toInt(&ok, 10);
    // Leading zeros are accepted: "0012" gives 12 and passes.
    return ok && value >= 1 && value <= 9999;
}

QString yearMakeModelValue(const YearMakeModelSearch &s)
{
    // Flags are written as "1" or empty, which is what parseYearMakeModelValue tests for.
    return ucl::ToCommaText({s.year, s.make, s.model,
                             s.activeOnly ? QStringLiteral("1") : QString(),
                             s.soldOnly ? QStringLiteral("1") : QString()});
}

QString yearMakeModelCaptionItems(const YearMakeModelSearch &s)
{
    const QString any = QStringLiteral("ANY");
    // Empty parts show as ANY, and unset flags as ALL.
    return ucl::ToCommaText({s.year.isEmpty() ? any : s.year, s.make.isEmpty() ? any : s.make,
                             s.model.isEmpty() ? any : s.model,
                             s.activeOnly ? QStringLiteral("ACTIVE ONLY") : QStringLiteral("ALL"),
                             s.soldOnly ? QStringLiteral("SOLD ONLY") : QStringLiteral("ALL")});
}

YearMakeModelSearch parseYearMakeModelValue(const QString &value)
{
    // Short text is padded, so "" gives empty parts and activeOnly false, even though the struct's
    // default is true.
    const QStringList i = items(value, 5);
    YearMakeModelSearch s;
    s.year = i.at(0);
    s.make = i.at(1);
    s.model = i.at(2);
    s.activeOnly = i.at(3) == u"1";
    s.soldOnly = i.at(4) == u"1";
    return s;
}

ServerCondition yearMakeModelCondition(const YearMakeModelSearch &s)
{
    // Every part takes part: a year, make or model left empty still leaves out the cars
    // that have none, and "ALL" the cars without a pending state.
    ServerCondition c;
    QStringList clauses;
    if (!s.year.isEmpty()) {
        if (!isValidYear(s.year))
            throw workflow::UserError(QStringLiteral("Incorrect year."));
        clauses << QStringLiteral("(year = :ymm_year)");
        // Bound as the trimmed number, not as text.
        c.params.setValue(QStringLiteral("ymm_year"), s.year.trimmed().toLongLong(),
                          net::FieldType::Integer);
    } else {
        clauses << QStringLiteral("(year is not null)");
    }
    if (!s.make.isEmpty()) {
        clauses << QStringLiteral("(upper(make) like upper(:ymm_make) escape '!')");
        c.params.setValue(QStringLiteral("ymm_make"), containsPattern(s.make),
                          net::FieldType::Text);
    } else {
        clauses << QStringLiteral("(length(make) > 0)");
    }
    if (!s.model.isEmpty()) {
        clauses << QStringLiteral("(upper(model) like upper(:ymm_model) escape '!')");
        c.params.setValue(QStringLiteral("ymm_model"), containsPattern(s.model),
                          net::FieldType::Text);
    } else {
        clauses << QStringLiteral("(length(model) > 0)");
    }
    // The clause is always added: active only, or any row whose action_pending is set.
    clauses << (s.activeOnly ? QStringLiteral("(action_pending = 1)")
                             : QStringLiteral("(action_pending is not null)"));
    if (s.soldOnly)
        clauses << QStringLiteral("(sale_date is not null)");
    // At least four clauses are always present, joined with " and ".
    c.sql = clauses.join(QStringLiteral(" and "));
    return c;
}

} // namespace listfilter
