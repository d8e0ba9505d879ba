#pragma once

// The list filter of the car lists: one filter (mode, field, values) that a car list applies
// to the rows it holds, or that a list searching on the server turns into a condition with
// every typed value bound as a parameter.

#include "platform/net/params.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariant>

#include <optional>

namespace listfilter {

enum Mode : int
{
    NoFilter = 0,
    Equal = 1,
    EqualNoCase = 2,
    Contains = 3,
    NotContains = 7, // Contains with a value that starts with "~"
    YearMakeModel = 11,
    DateRange = 12,
    KeyList = 13,
    Condition = 14, // a condition the program built, with its own caption
};

// A mode the lists know; any other counts as no filter.
bool isKnownMode(int mode);

struct Filter
{
    int mode = NoFilter;
    QString field;
    QString value;  // mode 13: comma-separated keys; mode 11: the search's items
    QString value2; // range end; mode 11: the caption items; mode 14: the caption
    bool isActive() const { return mode != NoFilter; }
};

// The text that names the filter: "None" when it is off.
QString caption(const Filter &filter);

// What ApplyListFilter makes of a request: a value shorter than minLength turns the filter
// off (tooShort), a Contains value starting with "~" becomes NotContains without it, and an
// unknown mode turns the filter off.
struct Request
{
    Filter filter;
    bool tooShort = false;
};
Request normalise(Filter filter, int minLength);
QString tooShortMessage(int minLength);

// Dates of the date-range searches are typed month first: "MM/DD/YYYY", whatever the
// workstation's own date order. Null when the text is no such date.
QDate parseSearchDate(const QString &text);
QString searchDateText(const QDate &date);

// The kind of the column a filter tests, which decides how a typed value is bound.
enum class ColumnKind
{
    Unknown,
    Number,
    Text,
    DateTime
};

// The test of the rows a list holds. Values are prepared once per filter.
class LocalTest
{
public:
    explicit LocalTest(const Filter &filter);
    // The date-range test reads the field's date-time; every other test its text.
    bool testsDate() const { return m_filter.mode == DateRange; }
    // True when a row whose filter field shows text passes (a null field shows "").
    bool passesText(const QString &text) const;
    // True when a row whose filter field holds dateTime passes (a null field: invalid).
    bool passesDate(const QDateTime &dateTime) const;

private:
    Filter m_filter;
    QString m_upper;
    QDateTime m_from;
    QDateTime m_to;
    QSet<QString> m_keys;
};

// A condition for the server: SQL the program built, the typed values in params.
struct ServerCondition
{
    QString sql;
    net::Params params;
};

// The condition of the filter for a list that searches on the server. The field must be a
// plain name; a value that cannot be what the column holds (a number that is not a whole
// decimal number, a date that is not MM/DD/YYYY) is refused with workflow::UserError. An
// inactive filter gives "1=1"; mode 14 gives conditionSql with conditionParams.
ServerCondition serverCondition(const Filter &filter, ColumnKind kind,
                                const QString &conditionSql = {},
                                const net::Params &conditionParams = {});

// A text for LIKE: "!" escapes "!", "%" and "_" so they match themselves (ESCAPE '!').
QString escapeLike(const QString &text);

// A whole decimal number (optional sign, digits only: no "$1F", "0x1F", blanks or
// exponent); nullopt otherwise.
std::optional<qint64> parseDecimal(const QString &text);

// --- Year, make and model -----------------------------------------------------------------

struct YearMakeModelSearch
{
    QString year;  // four decimal digits, or empty for any year
    QString make;  // part of the make, or empty for any
    QString model; // part of the model, or empty for any
    bool activeOnly = true;
    bool soldOnly = false;
};

// True for an empty year or one of four decimal digits that names a calendar year.
bool isValidYear(const QString &year);
// The filter value (the items as comma text) and the caption items of the search.
QString yearMakeModelValue(const YearMakeModelSearch &search);
QString yearMakeModelCaptionItems(const YearMakeModelSearch &search);
YearMakeModelSearch parseYearMakeModelValue(const QString &value);
// The conditions of what is filled in, joined with "and"; "1=1" when nothing is.
ServerCondition yearMakeModelCondition(const YearMakeModelSearch &search);

} // namespace listfilter
