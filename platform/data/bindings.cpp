/*
 * Ties Qt editing widgets, both ways, to one named field of a DataSource's dataset. FieldBinding
 * holds the shared protocol. refresh reads the field and passes it to the subclass's showValue
 * with m_updating set. A user edit calls beginEdit, which puts the source into edit and marks the
 * binding pending, so refreshes no longer overwrite what was typed. commit or flush then writes
 * widgetValue into the field only when it differs in stored form. Each subclass supplies showValue
 * and widgetValue for one widget type and decides when to commit: at once for clicks and picks,
 * when editing finishes or focus leaves for typed text.
 */
#include "platform/data/bindings.h"

#include "platform/data/dbdateedit.h"

#include "platform/net/transport.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>

Q_LOGGING_CATEGORY(lcBinding, "fendrake.data.binding", QtWarningMsg)

namespace data {

namespace {

bool isNull(const QVariant &v)
{
    // A variant counts as null when it is invalid or when it holds a null value.
    return !v.isValid() || v.isNull();
}

// Compares the two values after converting both with the field's type, so differences that
// disappear in that conversion do not count. Two nulls are equal, and a null never equals a value.
// When a conversion fails the values count as different, so the write goes ahead and the field
// reports the problem.
bool sameStored(const QVariant &a, const QVariant &b, const net::Field *f)
{
    if (isNull(a) || isNull(b))
        return isNull(a) && isNull(b);
    try {
        const QVariant sa = net::convert::toStored(a, f->type(), 0);
        const QVariant sb = net::convert::toStored(b, f->type(), 0);
        return sa == sb;
    } catch (const net::Error &) {
        return false;
    }
}

}  // namespace

// --- FieldBinding -------------------------------------------------------------------

FieldBinding::FieldBinding(DataSource *source, const QString &fieldName, QWidget *widget)
    : QObject(widget), m_source(source), m_fieldName(fieldName), m_widget(widget)
{
    // The binding is a child of the widget, so it is deleted along with it.
    Q_ASSERT(source && widget);
    // A reload or a move to another record drops whatever was typed and shows the new value.
    connect(source, &DataSource::dataChanged, this, [this] {
        m_pending = false;
        refresh();
    });
    connect(source, &DataSource::recordChanged, this, [this] {
        m_pending = false;
        refresh();
    });
    // Browse or Inactive means the edit ended or the data closed, so the pending state is cleared.
    // In other states refresh does nothing while an edit is pending.
    connect(source, &DataSource::stateChanged, this, [this](net::Dataset::State s) {
        if (s == net::Dataset::State::Browse || s == net::Dataset::State::Inactive)
            m_pending = false;
        refresh();
    });
    connect(source, &DataSource::fieldChanged, this, [this](net::Field *f) {
        // The program set this field (a decoded VIN, a picked address): its value is
        // newer than anything typed here.
        if (!m_writing && f && f->name().compare(m_fieldName, Qt::CaseInsensitive) == 0) {
            m_pending = false;
            refresh();
        }
    });
    // The source can call flush through this registration. The id is kept so the destructor can
    // remove it.
    m_writerId = source->addPendingWriter([this] { flush(); });
}

FieldBinding::~FieldBinding()
{
    // The registration is removed so the source never calls flush on a binding that is gone.
    if (m_source)
        m_source->removePendingWriter(m_writerId);
}

net::Field *FieldBinding::field() const
{
    net::Dataset *ds = m_source ? m_source->dataset() : nullptr;
    // Null means no usable field: no source, no dataset, an inactive dataset or an unknown name.
    // Each subclass's showValue handles null.
    if (!ds || !ds->isActive())
        return nullptr;
    return ds->findField(m_fieldName);
}

void FieldBinding::refresh()
{
    // While an edit is pending the widget keeps the user's text.
    if (!m_widget || m_pending)
        return;
    const net::Field *f = field();
    QVariant value;
    if (f) {
        try {
            value = f->value();
        } catch (const net::Error &e) {
            // A field that cannot be read is logged and shown as empty.
            qCWarning(lcBinding) << m_fieldName << e.text();
        }
    }
    // While m_updating is set, widget signals raised by showValue are not taken as user edits:
    // beginEdit returns false and commit returns at once.
    m_updating = true;
    showValue(value, f);
    m_updating = false;
}

bool FieldBinding::beginEdit()
{
    if (m_updating)
        return false;
    // The widget's value is the user's from here on: entering edit state must not
    // show the field's old value again.
    m_pending = true;
    bool ok = false;
    try {
        // All three must hold: the field exists, the source enters edit, and the field is
        // writable. A throw from edit() is shown through the source.
        ok = field() && m_source->edit() && !field()->isReadOnly();
    } catch (const std::exception &e) {
        m_source->reportError(QString::fromUtf8(e.what()));
        ok = false;
    }
    // When the edit cannot begin, the field's value is shown again over what was typed or clicked.
    if (!ok) {
        m_pending = false;
        refresh();
    }
    return ok;
}

void FieldBinding::write()
{
    net::Field *f = field();
    if (!f)
        return;
    const QVariant v = widgetValue();
    // An unchanged value only clears the pending state, without calling setValue.
    if (sameStored(v, f->value(), f)) {
        m_pending = false;
        return;
    }
    // On a throw, m_writing is reset and m_pending stays set, so the typed value stays on screen
    // and the next flush tries again.
    m_writing = true;
    try {
        f->setValue(v);
    } catch (...) {
        m_writing = false;
        throw;
    }
    m_writing = false;
    m_pending = false;
}

void FieldBinding::commit()
{
    if (m_updating)
        return;
    try {
        // net::Error is shown through the source; any other exception reaches the caller.
        write();
    } catch (const net::Error &e) {
        m_source->reportError(e.text());
    }
}

void FieldBinding::flush()
{
    // Errors from write are not caught here; they reach whoever called flush through the source.
    if (m_pending)
        write();
}

// --- LineEditBinding ----------------------------------------------------------------

LineEditBinding::LineEditBinding(DataSource *source, const QString &fieldName, QLineEdit *edit)
    : FieldBinding(source, fieldName, edit), m_edit(edit)
{
    // textEdited fires only for typing, not for setText, so showing a value never starts an edit.
    connect(edit, &QLineEdit::textEdited, this, [this] {
        if (beginEdit())
            setPending();
    });
    connect(edit, &QLineEdit::editingFinished, this, [this] { commitPending(); });
    refresh();
}

void LineEditBinding::showValue(const QVariant &value, const net::Field *field)
{
    if (!field) {
        m_edit->clear();
        return;
    }
    const QString text = net::convert::toText(value, field->type());
    // Text is replaced only when it differs, which keeps the cursor where it was during refreshes.
    if (m_edit->text() != text)
        m_edit->setText(text);
    // A text field with a size caps the length of the input.
    if (field->type() == net::FieldType::Text && field->size() > 0)
        m_edit->setMaxLength(field->size());
    m_edit->setReadOnly(field->isReadOnly() || !source()->canModify());
}

QVariant LineEditBinding::widgetValue() const
{
    return m_edit->text();
}

// --- LabelBinding -------------------------------------------------------------------

LabelBinding::LabelBinding(DataSource *source, const QString &fieldName, QLabel *label)
    : FieldBinding(source, fieldName, label), m_label(label)
{
    refresh();
}

void LabelBinding::showValue(const QVariant &value, const net::Field *field)
{
    // A label only shows the value, formatted with the field's display format; it has no edit
    // path.
    m_label->setText(field ? net::convert::formatValue(value, field->type(), field->displayFormat())
                           : QString());
}

// --- CheckBoxBinding ----------------------------------------------------------------

CheckBoxBinding::CheckBoxBinding(DataSource *source, const QString &fieldName, QCheckBox *box,
                                 const QVariant &checkedValue, const QVariant &uncheckedValue)
    : FieldBinding(source, fieldName, box), m_box(box), m_checked(checkedValue),
      m_unchecked(uncheckedValue)
{
    connect(box, &QCheckBox::clicked, this, [this] {
        if (beginEdit())
            commit();
    });
    refresh();
}

void CheckBoxBinding::showValue(const QVariant &value, const net::Field *field)
{
    // The box is checked only when the value equals checkedValue in stored form; null and any
    // other value show unchecked.
    m_box->setChecked(field && sameStored(value, m_checked, field));
}

QVariant CheckBoxBinding::widgetValue() const
{
    return m_box->isChecked() ? m_checked : m_unchecked;
}

// --- RadioGroupBinding --------------------------------------------------------------

RadioGroupBinding::RadioGroupBinding(DataSource *source, const QString &fieldName,
                                     QButtonGroup *group, const QVariantList &values,
                                     QWidget *container)
    : FieldBinding(source, fieldName, container), m_group(group), m_values(values)
{
    connect(group, &QButtonGroup::idClicked, this, [this] {
        if (beginEdit())
            commit();
    });
    refresh();
}

void RadioGroupBinding::showValue(const QVariant &value, const net::Field *field)
{
    // A button's id is its index in m_values; if several values match, the last match wins.
    int id = -1;
    if (field)
        for (int i = 0; i < m_values.size(); ++i)
            if (sameStored(value, m_values.at(i), field))
                id = i;
    const bool exclusive = m_group->exclusive();
    // An exclusive group does not let its checked button be unchecked, so exclusivity is switched
    // off while no button or a new one is set.
    m_group->setExclusive(false);
    for (QAbstractButton *b : m_group->buttons())
        b->setChecked(m_group->id(b) == id);
    m_group->setExclusive(exclusive);
}

QVariant RadioGroupBinding::widgetValue() const
{
    const int id = m_group->checkedId();
    // With no button checked, or an id beyond the values, the field gets null.
    return id >= 0 && id < m_values.size() ? m_values.at(id) : QVariant();
}

// --- ComboBoxBinding ----------------------------------------------------------------

void FieldBinding::connectTypedText(QComboBox *combo)
{
    // A non-editable combo has no line edit and no typed text to follow.
    if (!combo->isEditable())
        return;
    // Enter must not add the typed text as an item of its own (an item without a value):
    // the text is written as typed.
    combo->setInsertPolicy(QComboBox::NoInsert);
    connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (beginEdit())
            setPending();
    });
    connect(combo->lineEdit(), &QLineEdit::editingFinished, this, [this] { commitPending(); });
}

ComboBoxBinding::ComboBoxBinding(DataSource *source, const QString &fieldName, QComboBox *combo,
                                 const QStringList &items, const QVariantList &values)
    : FieldBinding(source, fieldName, combo), m_combo(combo), m_values(values)
{
    // The items replace the combo's contents, and values must run parallel to them.
    combo->clear();
    combo->addItems(items);
    // activated fires only for a user's pick, not for setCurrentIndex in showValue.
    connect(combo, &QComboBox::activated, this, [this] {
        if (beginEdit())
            commit();
    });
    connectTypedText(combo);
    refresh();
}

void ComboBoxBinding::setItems(const QStringList &items, const QVariantList &values)
{
    m_values = values;
    m_combo->clear();
    m_combo->addItems(items);
    // The refresh selects the field's value among the new items.
    refresh();
}

void ComboBoxBinding::showValue(const QVariant &value, const net::Field *field)
{
    int index = -1;
    if (field && !isNull(value)) {
        // Without values the item whose text equals the value's text is chosen; with values the
        // match is by stored form, and the last match wins.
        if (m_values.isEmpty()) {
            index = m_combo->findText(net::convert::toText(value, field->type()));
        } else {
            for (int i = 0; i < m_values.size(); ++i)
                if (sameStored(value, m_values.at(i), field))
                    index = i;
        }
    }
    m_combo->setCurrentIndex(index);
    // An editable combo with no matching item shows the value as text: "Blue" missing from the
    // list gives index -1 and edit text "Blue".
    if (m_combo->isEditable() && index < 0)
        m_combo->setEditText(field ? net::convert::toText(value, field->type()) : QString());
}

QVariant ComboBoxBinding::widgetValue() const
{
    const int i = m_combo->currentIndex();
    // Typed text wins when no item is current or the text differs from the current item's text:
    // "Red" selected and then edited to "Reddish" gives "Reddish".
    if (m_combo->isEditable() && (i < 0 || m_combo->currentText() != m_combo->itemText(i)))
        return m_combo->currentText();
    if (i < 0)
        return {};
    // value(i) gives null for an item beyond the values list.
    return m_values.isEmpty() ? QVariant(m_combo->itemText(i)) : m_values.value(i);
}

// --- LookupComboBinding -------------------------------------------------------------

LookupComboBinding::LookupComboBinding(DataSource *source, const QString &fieldName,
                                       QComboBox *combo, net::Dataset *list,
                                       const QString &keyField, const QString &displayField)
    : FieldBinding(source, fieldName, combo), m_combo(combo), m_list(list), m_keyField(keyField),
      m_displayField(displayField)
{
    // A reset of the list rebuilds the items.
    connect(list, &net::Dataset::dataReset, this, &LookupComboBinding::reloadItems);
    // A filter or a sort of the list changes the items offered.
    connect(list, &net::Dataset::layoutChanged, this, &LookupComboBinding::reloadItems);
    connect(list, &net::Dataset::rowChanged, this, &LookupComboBinding::reloadItems);
    connect(combo, &QComboBox::activated, this, [this] {
        if (beginEdit())
            commit();
    });
    connectTypedText(combo);
    reloadItems();
}

void LookupComboBinding::reloadItems()
{
    // While the user is typing, the text and the cursor position are saved so the rebuild does not
    // wipe them.
    const bool keepTyped = isPending() && m_combo->isEditable();
    const QString typed = m_combo->currentText();
    const int cursor = keepTyped ? m_combo->lineEdit()->cursorPosition() : 0;
    // The combo's own signals are held back while its items are cleared and refilled.
    m_combo->blockSignals(true);
    m_combo->clear();
    if (m_list && m_list->isActive()) {
        const net::Field *key = m_list->findField(m_keyField);
        const net::Field *shown = m_list->findField(m_displayField);
        // Each item shows the display field and carries the key as its data. A missing key or
        // display field leaves the combo empty.
        if (key && shown)
            for (int row = 0; row < m_list->recordCount(); ++row)
                m_combo->addItem(m_list->rowDisplayText(row, shown->index()),
                                 m_list->rowValue(row, key->index()));
    }
    // The first item added became current: the text typed so far, or the field's value,
    // is shown again instead.
    if (keepTyped) {
        m_combo->setCurrentIndex(m_combo->findText(typed, Qt::MatchExactly));
        m_combo->setEditText(typed);
        m_combo->lineEdit()->setCursorPosition(cursor);
    }
    m_combo->blockSignals(false);
    // Without typed text to keep, refresh selects the field's value among the new items.
    if (!keepTyped)
        refresh();
}

void LookupComboBinding::showValue(const QVariant &value, const net::Field *field)
{
    int index = -1;
    // Items are matched by their key data, and the first match wins.
    if (field && !isNull(value))
        for (int i = 0; i < m_combo->count(); ++i)
            if (sameStored(m_combo->itemData(i), value, field)) {
                index = i;
                break;
            }
    m_combo->setCurrentIndex(index);
    if (m_combo->isEditable() && index < 0)
        m_combo->setEditText(field ? net::convert::toText(value, field->type()) : QString());
}

QVariant LookupComboBinding::widgetValue() const
{
    const int i = m_combo->currentIndex();
    // Typed text is used when no item is current, when the text differs from the current item, or
    // when that item has no key. Empty typed text becomes null.
    if (m_combo->isEditable() && (i < 0 || m_combo->currentText() != m_combo->itemText(i) ||
                                  !m_combo->itemData(i).isValid()))
        return m_combo->currentText().isEmpty() ? QVariant() : QVariant(m_combo->currentText());
    return i < 0 ? QVariant() : m_combo->itemData(i);
}

// --- DateEditBinding ----------------------------------------------------------------

DateEditBinding::DateEditBinding(DataSource *source, const QString &fieldName, DBDateEdit *edit)
    : FieldBinding(source, fieldName, edit), m_edit(edit)
{
    // Typed text is written when editing finishes, while dateEdited commits at once.
    connect(edit, &QLineEdit::textEdited, this, [this] {
        if (beginEdit())
            setPending();
    });
    connect(edit, &QLineEdit::editingFinished, this, [this] { commitPending(); });
    connect(edit, &DBDateEdit::dateEdited, this, [this] {
        if (beginEdit())
            commit();
    });
    refresh();
}

void DateEditBinding::showValue(const QVariant &value, const net::Field *field)
{
    QDateTime dt;
    if (field)
        try {
            // A value that cannot be read as a date shows as an invalid date.
            dt = net::convert::toDateTime(value, field->type());
        } catch (const net::Error &) {
        }
    m_edit->setDateTime(dt);
}

QVariant DateEditBinding::widgetValue() const
{
    const TypedDate typed = m_edit->typedDate();
    // Text that does not read as a date goes to the field as it is, which refuses it with
    // its message.
    if (!typed.ok)
        return m_edit->text();
    // Text read as a date but with no valid value is a cleared date, which is written as null.
    return typed.value.isValid() ? QVariant(typed.value) : QVariant();
}

// --- Spin boxes ---------------------------------------------------------------------

SpinBoxBinding::SpinBoxBinding(DataSource *source, const QString &fieldName, QSpinBox *box)
    : FieldBinding(source, fieldName, box), m_box(box)
{
    // valueChanged also fires for setValue in showValue, hence the isUpdating check.
    connect(box, &QSpinBox::valueChanged, this, [this] {
        if (!isUpdating() && beginEdit())
            commit();
    });
    refresh();
}

void SpinBoxBinding::showValue(const QVariant &value, const net::Field *field)
{
    // Null, and any value that cannot be converted, show as the box's minimum.
    if (!field || isNull(value)) {
        m_box->setValue(m_box->minimum());
        return;
    }
    try {
        m_box->setValue(int(net::convert::toInteger(value, field->type())));
    } catch (const net::Error &) {
        m_box->setValue(m_box->minimum());
    }
}

QVariant SpinBoxBinding::widgetValue() const
{
    // With special value text set, the minimum stands for null: a minimum of 0 with text "None"
    // writes null at 0. Without that text the minimum is an ordinary number.
    if (!m_box->specialValueText().isEmpty() && m_box->value() == m_box->minimum())
        return {};
    return QVariant(qint64(m_box->value()));
}

DoubleSpinBoxBinding::DoubleSpinBoxBinding(DataSource *source, const QString &fieldName,
                                           QDoubleSpinBox *box)
    : FieldBinding(source, fieldName, box), m_box(box)
{
    // valueChanged also fires for setValue in showValue, hence the isUpdating check.
    connect(box, &QDoubleSpinBox::valueChanged, this, [this] {
        if (!isUpdating() && beginEdit())
            commit();
    });
    refresh();
}

void DoubleSpinBoxBinding::showValue(const QVariant &value, const net::Field *field)
{
    // Null, and any value that cannot be converted, show as the box's minimum.
    if (!field || isNull(value)) {
        m_box->setValue(m_box->minimum());
        return;
    }
    try {
        m_box->setValue(net::convert::toFloat(value, field->type()));
    } catch (const net::Error &) {
        m_box->setValue(m_box->minimum());
    }
}

QVariant DoubleSpinBoxBinding::widgetValue() const
{
    // With special value text set, the minimum stands for null; without it the minimum is an
    // ordinary number.
    if (!m_box->specialValueText().isEmpty() && m_box->value() == m_box->minimum())
        return {};
    // Decimal columns take the text shown, so money is not rounded through binary.
    return QString::number(m_box->value(), 'f', m_box->decimals());
}

// --- Memos --------------------------------------------------------------------------

PlainTextBinding::PlainTextBinding(DataSource *source, const QString &fieldName,
                                   QPlainTextEdit *edit)
    : FieldBinding(source, fieldName, edit), m_edit(edit)
{
    // A plain text edit has no editingFinished signal, so leaving it by focus is watched instead.
    edit->installEventFilter(this);
    // textChanged also fires for setPlainText, hence the isUpdating check.
    connect(edit, &QPlainTextEdit::textChanged, this, [this] {
        if (!isUpdating() && beginEdit())
            setPending();
    });
    refresh();
}

void PlainTextBinding::showValue(const QVariant &value, const net::Field *field)
{
    const QString text = field ? net::convert::toText(value, field->type()) : QString();
    // The text is replaced only when it differs, so the cursor stays put during refreshes.
    if (m_edit->toPlainText() != text)
        m_edit->setPlainText(text);
    m_edit->setReadOnly(!field || field->isReadOnly() || !source()->canModify());
}

QVariant PlainTextBinding::widgetValue() const
{
    return m_edit->toPlainText();
}

bool PlainTextBinding::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::FocusOut)
        commitPending();
    // The event is still passed on, so the widget gets its focus-out as usual.
    return FieldBinding::eventFilter(watched, event);
}

RichTextBinding::RichTextBinding(DataSource *source, const QString &fieldName, QTextEdit *edit)
    : FieldBinding(source, fieldName, edit), m_edit(edit)
{
    // Leaving the editor by focus is what commits the text.
    edit->installEventFilter(this);
    // textChanged also fires for setHtml and setPlainText, hence the isUpdating check.
    connect(edit, &QTextEdit::textChanged, this, [this] {
        if (!isUpdating() && beginEdit())
            setPending();
    });
    refresh();
}

void RichTextBinding::showValue(const QVariant &value, const net::Field *field)
{
    const QString text = field ? net::convert::toText(value, field->type()) : QString();
    // A stored value that looks like markup is shown as HTML, anything else as plain text.
    if (Qt::mightBeRichText(text))
        m_edit->setHtml(text);
    else
        m_edit->setPlainText(text);
    m_edit->setReadOnly(!field || field->isReadOnly() || !source()->canModify());
}

QVariant RichTextBinding::widgetValue() const
{
    // The widget gives back HTML, so after a user edit a field that held plain text receives HTML.
    return m_edit->toHtml();
}

bool RichTextBinding::eventFilter(QObject *watched, QEvent *event)
{
    // The event is still passed on, so the widget gets its focus-out as usual.
    if (watched == m_edit && event->type() == QEvent::FocusOut)
        commitPending();
    return FieldBinding::eventFilter(watched, event);
}

}  // namespace data
