/*
 * Fills in a PDF's interactive form. The constructor checks the file and loads it with qpdf and
 * its AcroForm helper; getters and setters find a field by fully qualified name; save writes the
 * changed document to a path. A check box gets its value and each widget's appearance state set
 * together, using the "on" name its appearances define. qpdf warnings are kept quiet and logged
 * after loading and saving.
 */
#include "platform/pdf/form.h"

#include "platform/files/wholefile.h"
#include "platform/pdf/pdferror.h"

#include <QFile>
#include <QLoggingCategory>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>

Q_LOGGING_CATEGORY(lcForm, "fendrake.pdf.form", QtWarningMsg)

namespace pdf {

// acroForm is made in the constructor, which throws if that fails, so the other methods can use
// it.
struct Form::Private
{
    QString path;
    QPDF qpdf;
    std::unique_ptr<QPDFAcroFormDocumentHelper> acroForm;

    // The first terminal field of that name; throws when there is none.
    QPDFFormFieldObjectHelper field(const QString &name)
    {
        const std::string wanted = name.toStdString();
        for (QPDFFormFieldObjectHelper &f : acroForm->getFormFields()) {
            if (f.getFullyQualifiedName() == wanted)
                return f;
        }
        throw Error(QStringLiteral("The PDF form \"%1\" has no field \"%2\".").arg(path, name));
    }

    // Takes the first normal-appearance name other than /Off among the field's widgets, slash
    // included, e.g. "/On"; with none it falls back to "/Yes".
    std::string onState(QPDFFormFieldObjectHelper &f)
    {
        for (QPDFAnnotationObjectHelper &w : acroForm->getAnnotationsForField(f)) {
            QPDFObjectHandle normal = w.getAppearanceDictionary().getKey("/N");
            if (!normal.isDictionary())
                continue;
            for (const std::string &key : normal.getKeys()) {
                if (key != "/Off")
                    return key;
            }
        }
        return "/Yes";
    }

    void logWarnings()
    {
        for (const QPDFExc &w : qpdf.getWarnings())
            qCWarning(lcForm) << path << QString::fromStdString(w.what());
    }
};

namespace {

// qpdf reconstructs damaged files at almost any cost; without a header in
// the first kilobyte the file is no PDF at all, and the user gets that plain
// message rather than a recovery failure.
bool looksLikePdf(QFile &file)
{
    return file.peek(1024).contains("%PDF-");
}

bool isTickedText(const QString &value)
{
    static const QStringList ticked{
        QStringLiteral("1"),    QStringLiteral("y"), QStringLiteral("yes"), QStringLiteral("t"),
        QStringLiteral("true"), QStringLiteral("x"), QStringLiteral("on")};
    return ticked.contains(value.trimmed().toLower());
}

} // namespace

Form::Form(const QString &path) : d(std::make_unique<Private>())
{
    d->path = path;
    // Opening and peeking before qpdf turns a missing or non-PDF file into a plain message; the
    // handle is closed because qpdf opens the path itself.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("Cannot open the PDF form \"%1\": %2").arg(path, file.errorString()));
    if (!looksLikePdf(file))
        throw Error(QStringLiteral("\"%1\" is not a PDF file.").arg(path));
    file.close();

    d->qpdf.setSuppressWarnings(true);
    try {
        d->qpdf.processFile(QFile::encodeName(path).constData());
        d->acroForm = std::make_unique<QPDFAcroFormDocumentHelper>(d->qpdf);
        // Touch the field tree now, so a broken one fails here and not later.
        d->acroForm->getFormFields();
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Cannot read the PDF form \"%1\": %2")
                        .arg(path, QString::fromStdString(e.what())));
    }
    d->logWarnings();
}

Form::~Form() = default;

QStringList Form::fieldNames() const
{
    QStringList names;
    for (QPDFFormFieldObjectHelper &f : d->acroForm->getFormFields()) {
        const QString name = QString::fromStdString(f.getFullyQualifiedName());
        // A name shared by several fields is listed once, in the order first met.
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

bool Form::hasField(const QString &name) const
{
    return fieldNames().contains(name);
}

Form::FieldKind Form::fieldKind(const QString &name) const
{
    QPDFFormFieldObjectHelper f = d->field(name);
    if (f.isText())
        return FieldKind::Text;
    if (f.isCheckbox())
        return FieldKind::CheckBox;
    return FieldKind::Other;
}

QString Form::value(const QString &name) const
{
    QPDFFormFieldObjectHelper f = d->field(name);
    if (f.isCheckbox()) {
        QPDFObjectHandle v = f.getValue();
        // Drops the slash, so /Yes reads "Yes"; a value that is no name reads "Off".
        return v.isName() ? QString::fromStdString(v.getName()).mid(1) : QStringLiteral("Off");
    }
    return QString::fromStdString(f.getValueAsString());
}

void Form::setText(const QString &name, const QString &value)
{
    QPDFFormFieldObjectHelper f = d->field(name);
    if (!f.isText())
        throw Error(QStringLiteral("The field \"%1\" of the PDF form \"%2\" is not a text field.")
                        .arg(name, d->path));
    try {
        f.setV(value.toStdString());
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Cannot set the field \"%1\" of the PDF form \"%2\": %3")
                        .arg(name, d->path, QString::fromStdString(e.what())));
    }
}

void Form::setChecked(const QString &name, bool checked)
{
    QPDFFormFieldObjectHelper f = d->field(name);
    if (!f.isCheckbox())
        throw Error(QStringLiteral("The field \"%1\" of the PDF form \"%2\" is not a check box.")
                        .arg(name, d->path));
    // A box's "on" state has the name its widgets' appearances give it (/Yes,
    // /On, /1, ...); the value and each widget's appearance state must use
    // that same name, or viewers show the box clear. qpdf's own setter only
    // knows /Yes, so both are written here.
    try {
        const std::string state = checked ? d->onState(f) : std::string("/Off");
        const QPDFObjectHandle stateName = QPDFObjectHandle::newName(state);
        f.setFieldAttribute("/V", stateName);
        for (QPDFAnnotationObjectHelper &w : d->acroForm->getAnnotationsForField(f)) {
            QPDFObjectHandle normal = w.getAppearanceDictionary().getKey("/N");
            // A widget whose appearances lack the chosen state is set to /Off, so it shows clear.
            const bool known = normal.isDictionary() && normal.hasKey(state);
            w.getObjectHandle().replaceKey("/AS",
                                           known ? stateName : QPDFObjectHandle::newName("/Off"));
        }
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Cannot set the field \"%1\" of the PDF form \"%2\": %3")
                        .arg(name, d->path, QString::fromStdString(e.what())));
    }
}

void Form::setValue(const QString &name, const QString &value)
{
    // fieldKind throws for an unknown name. A box is ticked by texts such as " Yes" or "X", after
    // trimming and lowering; others clear it.
    switch (fieldKind(name)) {
    case FieldKind::CheckBox:
        setChecked(name, isTickedText(value));
        break;
    case FieldKind::Text:
        setText(name, value);
        break;
    case FieldKind::Other:
        throw Error(QStringLiteral("The field \"%1\" of the PDF form \"%2\" cannot take a value.")
                        .arg(name, d->path));
    }
}

void Form::save(const QString &path)
{
    // Regenerates appearances so viewers show the new values, builds the document in memory, and
    // reports success only if every byte reached out; a failure leaves its message in reason and
    // returns false.
    const auto write = [this](QIODevice &out, QString *reason) {
        try {
            d->acroForm->generateAppearancesIfNeeded();
            QPDFWriter writer(d->qpdf);
            writer.setOutputMemory();
            writer.write();
            std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
            const qint64 size = qint64(buffer->getSize());
            return out.write(reinterpret_cast<const char *>(buffer->getBuffer()), size) == size;
        } catch (const Error &e) {
            *reason = e.message();
        } catch (const std::exception &e) {
            *reason = QString::fromStdString(e.what());
        }
        return false;
    };
    QString error;
    if (!files::WriteWholeFile(path, write, &error))
        throw Error(QStringLiteral("Cannot write the PDF file \"%1\": %2").arg(path, error));
    d->logWarnings();
}

} // namespace pdf
