#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace pdf {

// A fillable PDF form (AcroForm): load it, set fields by their fully
// qualified names, save it with appearance streams so that every viewer shows
// the values.
class Form
{
public:
    enum class FieldKind
    {
        Text,
        CheckBox,
        Other
    };

    // Loads the PDF at path. Throws pdf::Error when the file is missing or
    // not a readable PDF.
    explicit Form(const QString &path);
    ~Form();
    Form(const Form &) = delete;
    Form &operator=(const Form &) = delete;

    // The fully qualified names ("parent.child") of the form's fields; a field
    // with several widgets is listed once.
    QStringList fieldNames() const;
    bool hasField(const QString &name) const;
    // Throws pdf::Error for a name that is not a field.
    FieldKind fieldKind(const QString &name) const;
    // The field's value as text; a check box gives its state name ("Off" when clear).
    QString value(const QString &name) const;

    // Sets a text field. Throws pdf::Error for a missing field or one that
    // is not a text field.
    void setText(const QString &name, const QString &value);
    // Ticks or clears a check box. Throws pdf::Error likewise.
    void setChecked(const QString &name, bool checked);
    // Sets a field from text whatever its kind: a check box is ticked by
    // "1", "Y", "Yes", "T", "True", "X", "On" (case ignored) and cleared by
    // anything else. Throws pdf::Error for a missing field.
    void setValue(const QString &name, const QString &value);

    // Generates the appearance streams of the changed fields and writes the
    // document to path (replacing it). Throws pdf::Error.
    void save(const QString &path);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace pdf
