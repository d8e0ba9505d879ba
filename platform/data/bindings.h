#pragma once

// Bindings of plain Qt widgets to one field of a data source: the widget shows the
// field of the current row, and editing the widget puts the dataset into edit state and
// writes the field. One binding object per widget; the widget stays a plain widget.

#include "platform/data/datasource.h"

#include <QPointer>
#include <QStringList>
#include <QVariantList>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTextEdit;
class QWidget;

namespace data {

class DBDateEdit;

class FieldBinding : public QObject
{
    Q_OBJECT
public:
    FieldBinding(DataSource *source, const QString &fieldName, QWidget *widget);
    ~FieldBinding() override;

    DataSource *source() const { return m_source; }
    const QString &fieldName() const { return m_fieldName; }
    QWidget *widget() const { return m_widget; }
    // The bound field of the open dataset; null while it is closed or lacks the field.
    net::Field *field() const;
    // Shows the field's current value in the widget.
    void refresh();

protected:
    // Shows value (null field: the dataset is closed or has no such field).
    virtual void showValue(const QVariant &value, const net::Field *field) = 0;
    // The value the user gave, in a form the field converts.
    virtual QVariant widgetValue() const = 0;

    // For subclasses, on a user edit: puts the dataset into edit state; false (and the
    // widget shows the field again) when the dataset cannot be edited.
    bool beginEdit();
    // The widget holds a value to write at the end of the edit (or before a post).
    void setPending() { m_pending = true; }
    // Writes the widget's value now; an error goes to the source's error report and the
    // widget shows the field again.
    void commit();
    // The same, only when the widget holds a value not yet written.
    void commitPending()
    {
        if (m_pending)
            commit();
    }
    // For an editable combo: typing starts an edit; Enter or leaving it writes the text.
    void connectTypedText(QComboBox *combo);
    bool isUpdating() const { return m_updating; }
    // The widget holds a value typed but not yet written.
    bool isPending() const { return m_pending; }

private:
    void write();  // throws net::Error
    void flush();

    QPointer<DataSource> m_source;
    QString m_fieldName;
    QPointer<QWidget> m_widget;
    bool m_updating = false;
    bool m_writing = false;
    bool m_pending = false;
    int m_writerId = 0;
};

// A line edit: shows the field's text; typing starts an edit, leaving the edit (or a
// post) writes the text.
class LineEditBinding : public FieldBinding
{
    Q_OBJECT
public:
    LineEditBinding(DataSource *source, const QString &fieldName, QLineEdit *edit);

protected:
    void showValue(const QVariant &value, const net::Field *field) override;
    QVariant widgetValue() const override;

private:
    QLineEdit *m_edit;
};

// A read-only label showing the field's display text.
class LabelBinding : public FieldBinding
{
    Q_OBJECT
public:
    LabelBinding(DataSource *source, const QString &fieldName, QLabel *label);

protected:
    void showValue(const QVariant &value, const net::Field *field) override;
    QVariant widgetValue() const override { return {}; }

private:
    QLabel *m_label;
};

// A check box storing checkedValue when ticked and uncheckedValue when not; any other
// value (null included) shows as not ticked.
class CheckBoxBinding : public FieldBinding
{
    Q_OBJECT
public:
    CheckBoxBinding(DataSource *source, const QString &fieldName, QCheckBox *box,
                    const QVariant &checkedValue = 1, const QVariant &uncheckedValue = 0);

protected:
    void showValue(const QVariant &value, const net::Field *field) override;
    QVariant widgetValue() const override;

private:
    QCheckBox *m_box;
    QVariant m_checked;
    QVariant m_unchecked;
};

// A group of radio buttons: button i of the group (by id) stores values[i].
class RadioGroupBinding : public FieldBinding
{
    Q_OBJECT
public:
    RadioGroupBinding(DataSource *source, const QString &fieldName, QButtonGroup *group,
                      const QVariantList &values, QWidget *container);

protected:
    void showValue(const QVariant &value, const net::Field *field) override;
    QVariant widgetValue() const override;

private:
    QButtonGroup *m_group;
    QVariantList m_values;
};

// A combo box of fixed items; values[i] is stored for item i (the item's text when
// values is empty). An editable combo stores typed text as it is: Enter or leaving it
// writes the text (never a new item), and a post writes what is still typed.
class ComboBoxBinding : public FieldBinding
{
    Q_OBJECT
public:
    ComboBoxBinding(DataSource *source, const QString &fieldName, QComboBox *combo,
                    const QStringList &items, const QVariantList &values = {});
    // Replaces the items (and their stored values) and shows the field's value over them.
    void setItems(const QStringList &items, const QVariantList &values = {});

protected:
    void showValue(const QVariant &value, const net::Field *field) override;
    QVariant widgetValue() const override;

private:
    QComboBox *m_combo;
    QVariantList m_values;
};

// A combo box whose items are the rows of a list dataset: it shows displayField and
// stores keyField. With keyField equal to displayField and an editable combo, free text
// is stored as typed (as in ComboBoxBinding). A new list never changes the bound value
// nor the text the user is typing: the combo shows it again over the new items.
class LookupComboBinding : public FieldBinding
{
    Q_OBJECT
public:
    LookupComboBinding(DataSource *source, const QString &fieldName, QComboBox *combo,
                       net::Dataset *list, const QString &keyField, const QString &displayField);
    // Reads the list dataset's rows into the items again.
    void reloadItems();

protected:
    void showValue(const QVariant &value, const net::Field *field) override;
    QVariant widgetValue() const override;

private:
    QComboBox *m_combo;
    QPointer<net::Dataset> m_list;
    QString m_keyField;
    QString m_displayField;
};

// The program's date editor (DBDateEdit): empty is null; a date typed is written when the
// edit ends (or before a post), a date picked or stepped at once. Text that does not read
// as a date makes the write fail with its message and stays in the editor.
class DateEditBinding : public FieldBinding
{
    Q_OBJECT
public:
    DateEditBinding(DataSource *source, const QString &fieldName, DBDateEdit *edit);

protected:
    void showValue(const QVariant &value, const net::Field *field) override;
    QVariant widgetValue() const override;

private:
    DBDateEdit *m_edit;
};

// Spin boxes; with a special value text, the minimum stands for null.
class SpinBoxBinding : public FieldBinding
{
    Q_OBJECT
public:
    SpinBoxBinding(DataSource *source, const QString &fieldName, QSpinBox *box);

protected:
    void showValue(const QVariant &value, const net::Field *field) override;
    QVariant widgetValue() const override;

private:
    QSpinBox *m_box;
};

class DoubleSpinBoxBinding : public FieldBinding
{
    Q_OBJECT
public:
    DoubleSpinBoxBinding(DataSource *source, const QString &fieldName, QDoubleSpinBox *box);

protected:
    void showValue(const QVariant &value, const net::Field *field) override;
    QVariant widgetValue() const override;

private:
    QDoubleSpinBox *m_box;
};

// A memo of plain text.
class PlainTextBinding : public FieldBinding
{
    Q_OBJECT
public:
    PlainTextBinding(DataSource *source, const QString &fieldName, QPlainTextEdit *edit);

protected:
    void showValue(const QVariant &value, const net::Field *field) override;
    QVariant widgetValue() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPlainTextEdit *m_edit;
};

// A memo of rich text, stored as HTML; plain text in the field shows as plain text.
class RichTextBinding : public FieldBinding
{
    Q_OBJECT
public:
    RichTextBinding(DataSource *source, const QString &fieldName, QTextEdit *edit);

protected:
    void showValue(const QVariant &value, const net::Field *field) override;
    QVariant widgetValue() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTextEdit *m_edit;
};

}  // namespace data
