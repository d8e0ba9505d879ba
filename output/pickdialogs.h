#pragma once

// What the pick dialogs share: their modal results, the workstation's short date format and
// the lookup lists they fill from a dataset.

#include "platform/data/dbdateedit.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <stdexcept>

class QBoxLayout;
class QComboBox;
class QDateEdit;
class QDialog;
class QLineEdit;
class QPushButton;
class QWidget;
namespace net {
class Dataset;
class IDataTransport;
} // namespace net

// The results the pick dialogs return, as their callers compare them.
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

// A text that is not a date of the short date format.
class EConvertError : public std::runtime_error
{
public:
    explicit EConvertError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// A broken precondition of a caller, reported with the unit and line as the program always
// named them.
class EAssertionFailed : public std::runtime_error
{
public:
    explicit EAssertionFailed(const QString &message) : std::runtime_error(message.toStdString()) {}
};

namespace pick {

// Two-digit years are read in the hundred years from this one (the data-aware date editor's
// pivot).
constexpr int kTwoDigitYearEpoch = data::kTwoDigitYearPivot;

// The workstation's short date format (a QDate pattern of the default locale).
QString ShortDateFormat();
// The same with a four-digit year: what the date pickers show.
QString ShortDateDisplayFormat();
// Reads a date in the short date format; a two- or four-digit year is accepted whichever the
// format names, two-digit years fall into 1950-2049. Throws EConvertError
// "'text' is not a valid date".
QDate StrToDate(const QString &text);
// The date in the short date format.
QString DateToStr(const QDate &date);

// A date picker of that objectName in the short date format with a drop-down calendar.
QDateEdit *NewDatePicker(QWidget *parent, const QString &name);

// The OK (default, mrOk) and Cancel (mrCancel) buttons of a pick dialog under its content,
// given their objectNames: the dialog's layout of the content, then the button row.
struct OkCancel
{
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
};
OkCancel AddOkCancel(QDialog *dialog, QBoxLayout *layout, const QString &okName,
                     const QString &cancelName);

// An edit that turns whatever is typed or pasted into upper case.
void SetUpperCase(QLineEdit *edit);

// Fills a drop-down list from the rows of an open dataset: the item text is displayField, the
// item data keyField (as text). Further columns of the drop-down (name and width in characters)
// show beside the text when given. The choice is cleared.
struct LookupColumn
{
    QString field;
    int width = 0;
};
void FillLookupCombo(QComboBox *combo, net::Dataset &rows, const QString &keyField,
                     const QList<LookupColumn> &columns);
// Lets the Delete and Backspace keys clear the choice of a drop-down list.
void AllowClearKey(QComboBox *combo);

// The connection the lookups read through: the data module's socket.
net::IDataTransport *LookupTransport();

} // namespace pick
