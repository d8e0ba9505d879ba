/*
 * Provides the helpers the pick dialogs share. Dates are read and written in the default locale's
 * short date format. Pickers are forced to show a four-digit year, and a two-digit year typed in
 * is moved into the hundred years starting at kTwoDigitYearEpoch. AddOkCancel adds a button row
 * that ends the dialog with mrOk or mrCancel. Lookup drop-downs are filled from a dataset into a
 * QStandardItemModel owned by the combo, with a header-less tree view when there is more than one
 * column, and Delete or Backspace can clear them.
 */
#include "output/pickdialogs.h"

#include "frame/dmmain.h"
#include "platform/net/clientsocket.h"
#include "platform/net/dataset.h"
#include "platform/net/field.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QValidator>

namespace {

// Upper-cases the text as it is entered, so the edit never holds lower case.
class UpperCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Rewrites the input in place and never rejects anything, so pasted text is also upper-cased.
    State validate(QString &input, int &) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

// Clears the choice of a drop-down list on Delete or Backspace.
class ClearKeyFilter : public QObject
{
public:
    using QObject::QObject;
    // The cast relies on this filter being installed only on a QComboBox, which AllowClearKey
    // does. Returning true consumes the key so the combo does not handle it as well.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
                static_cast<QComboBox *>(watched)->setCurrentIndex(-1);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

bool hasFourDigitYear(const QString &format)
{
    return format.contains(QLatin1String("yyyy"));
}

// Switches the year between the two widths, for example "M/d/yy" to "M/d/yyyy" and back. A format
// that already has the requested width is returned unchanged.
QString withYearDigits(const QString &format, bool four)
{
    QString result = format;
    if (four && !hasFourDigitYear(format))
        result.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    else if (!four && hasFourDigitYear(format))
        result.replace(QLatin1String("yyyy"), QLatin1String("yy"));
    return result;
}

} // namespace

namespace pick {

QString ShortDateFormat()
{
    return QLocale().dateFormat(QLocale::ShortFormat);
}

QString ShortDateDisplayFormat()
{
    return withYearDigits(ShortDateFormat(), true);
}

QDate StrToDate(const QString &text)
{
    const QLocale locale;
    const QString trimmed = text.trimmed();
    const QString format = ShortDateFormat();
    // The four-digit pattern is tried first, so "3/4/2005" is read as written. The two-digit
    // pattern is tried only when that fails.
    const QDate four = locale.toDate(trimmed, withYearDigits(format, true));
    if (four.isValid())
        return four;
    // Qt reads two-digit years into the 1900s.
    QDate two = locale.toDate(trimmed, withYearDigits(format, false));
    if (two.isValid()) {
        // For example, "3/4/05" reads as 1905, which is below the 1950 epoch, so it becomes 2005.
        // A year of "60" stays 1960.
        if (two.year() < kTwoDigitYearEpoch)
            two = two.addYears(100);
        return two;
    }
    // The message quotes the text as given, not the trimmed text.
    throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
}

QString DateToStr(const QDate &date)
{
    return QLocale().toString(date, ShortDateFormat());
}

QDateEdit *NewDatePicker(QWidget *parent, const QString &name)
{
    auto *picker = new QDateEdit(parent);
    picker->setObjectName(name);
    picker->setDisplayFormat(ShortDateDisplayFormat());
    picker->setCalendarPopup(true);
    return picker;
}

OkCancel AddOkCancel(QDialog *dialog, QBoxLayout *layout, const QString &okName,
                     const QString &cancelName)
{
    OkCancel buttons;
    buttons.ok = new QPushButton(QStringLiteral("OK"), dialog);
    buttons.ok->setObjectName(okName);
    // As the default button, OK is pressed by Enter. The exec() result is the mrOk or mrCancel
    // passed to done().
    buttons.ok->setDefault(true);
    buttons.cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    buttons.cancel->setObjectName(cancelName);
    QObject::connect(buttons.ok, &QPushButton::clicked, dialog, [dialog] { dialog->done(mrOk); });
    QObject::connect(buttons.cancel, &QPushButton::clicked, dialog,
                     [dialog] { dialog->done(mrCancel); });
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(buttons.ok);
    row->addWidget(buttons.cancel);
    layout->addLayout(row);
    return buttons;
}

void SetUpperCase(QLineEdit *edit)
{
    edit->setValidator(new UpperCaseValidator(edit));
}

void FillLookupCombo(QComboBox *combo, net::Dataset &rows, const QString &keyField,
                     const QList<LookupColumn> &columns)
{
    auto *model = qobject_cast<QStandardItemModel *>(combo->model());
    // A new model is made only when the combo has no QStandardItemModel that it owns. The tree
    // view is chosen at that time, so a later refill with a different column count keeps the first
    // view.
    if (!model || model->parent() != combo) {
        model = new QStandardItemModel(combo);
        combo->setModel(model);
        if (columns.size() > 1) {
            auto *view = new QTreeView(combo);
            view->setHeaderHidden(true);
            view->setRootIsDecorated(false);
            view->setAllColumnsShowFocus(true);
            combo->setView(view);
        }
    }
    model->clear();
    model->setColumnCount(int(columns.size()));
    rows.first();
    // Reads the dataset from its first row to eof, which leaves it positioned at its end. The key
    // is stored on the first column's item, so columns must not be empty.
    while (!rows.eof()) {
        QList<QStandardItem *> items;
        for (const LookupColumn &column : columns)
            items << new QStandardItem(rows.fieldByName(column.field).asString());
        items.first()->setData(rows.fieldByName(keyField).asString(), Qt::UserRole);
        model->appendRow(items);
        rows.next();
    }
    combo->setModelColumn(0);
    if (auto *view = qobject_cast<QTreeView *>(combo->view())) {
        const int charWidth = combo->fontMetrics().averageCharWidth();
        for (int i = 0; i < columns.size(); ++i)
            view->setColumnWidth(i, columns.at(i).width * charWidth);
        view->setMinimumWidth(view->header()->length());
    }
    // Clears the choice so nothing is preselected after a fill.
    combo->setCurrentIndex(-1);
}

void AllowClearKey(QComboBox *combo)
{
    combo->installEventFilter(new ClearKeyFilter(combo));
}

net::IDataTransport *LookupTransport()
{
    // Returns null while the data module does not exist.
    return dmMain() ? static_cast<net::IDataTransport *>(dmMain()->GetSocket()) : nullptr;
}

} // namespace pick
