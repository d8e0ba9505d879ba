#pragma once

// What the money grids of a car (charges, checks, invoices) share: their grid columns and
// edit controls, and the call that runs one of them for a car (the car editor's buttons,
// the car list's actions).

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <span>

class QButtonGroup;
class QLineEdit;
class QWidget;

namespace data {
class DataSource;
class DBGrid;
} // namespace data
namespace net {
class Dataset;
}

namespace moneygrid {

// A shown grid column: field, title and width in characters.
struct Column
{
    const char *field;
    const char *title;
    int width;
};

// Gives the columns their titles and widths and shows them.
void setColumns(net::Dataset &ds, std::span<const Column> columns);
// Puts the columns of fields first, in this order (the statement selects them in another).
void arrangeColumns(data::DBGrid &grid, const QStringList &fields);

// The name of a type code 1..n in names (names[0] is type 1); empty for another code.
QString typeName(const QStringList &names, qint64 type);
// True while the rows' current row is being edited or inserted.
bool editing(const net::Dataset &ds);

// A value a row is not sent without: whether it is missing, the dialog's words for that, and
// the control that takes it.
struct Required
{
    bool missing;
    QString reason;
    QWidget *control;
};
// Before a post: when values are missing, puts the focus on the first one's control (when it
// can take it) and stops the post with a net::Error naming each, one to a line; the row
// stays in its edit or insert state.
void refuseMissing(std::initializer_list<Required> required);

// Edit panel controls bound to a field of source's current row.
QLineEdit *boundLineEdit(QWidget *parent, data::DataSource *source, const char *name,
                         const char *column, int maxLength);
// The radio buttons "Incoming" (rbIncoming, stores 1) and "Outgoing" (rbOutgoing, 0) of
// INCOMING, in a row of their own (pnlIncoming), returned as the group rgIncoming.
QButtonGroup *boundDirection(QWidget *parent, data::DataSource *source, QWidget **row);

// The money rows of a car belong to the network that handles it. For a car another
// network handles: the note of its grid of rows ("charges", "checks", "invoices"), which
// names that network and says the rows are shown read-only; empty for a car the user's
// network handles and for no car (id below 0). Errors of reading the car reach the caller.
QString otherHandlerNote(qint64 carId, const QString &rows);

// Runs the auto-created money grid named grid ("frmEditCharges", "frmEditChecks",
// "frmEditInvoices") for the car; a grid not built into this program is ignored. Errors of
// reading the rows reach the caller.
void runForCar(const QString &grid, qint64 carId);

} // namespace moneygrid
